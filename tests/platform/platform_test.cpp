// The platform layer: text conversion, events, threads, modules, memory blocks.
#include "platform/platform.h"
#include "platform/files.h"
#include "platform/selfmodule.h"
#include "platform/threads.h"
#include "platform/FloatState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace zqn;
using namespace zqn::platform;

// These tests pin down what callers of the platform layer rely on: lossless text conversion with
// fixed replacements for bad input, event and thread semantics, the floating-point guard, module
// lookup, system errors and memory blocks. Each test stands alone, but several depend on an order
// of calls inside them, such as requesting a stop before waking the thread. Where systems differ,
// the expected value is chosen by constants like kPosixSystem or by the active code page.
TEST(PlatformText, Utf8RoundTripsThroughUtf16) {
  const std::string s = "abc \xD0\x96 \xE2\x82\xAC \xF0\x9F\x8D\x95";  // Cyrillic, euro, a pizza
  std::u16string w = Utf8ToUtf16(s);
  // The units are 3 letters, 3 spaces, 1 Cyrillic letter, 1 euro sign and 2 for the pair, 10 in
  // all.
  EXPECT_EQ(w.size(), 10u);  // the pizza is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf16ToUtf8(w.c_str()), s);
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(PlatformText, InvalidSequencesBecomeReplacementCharacters) {
  // 0xC0 can never start a valid sequence and 0xAF is a stray continuation byte, so each gives its
  // own replacement.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD\uFFFD"));
  // A euro sign cut off after two of its three bytes gives one replacement per byte, not one for
  // the whole fragment.
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), std::u16string(u"a\uFFFD\uFFFD"));
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // A lone surrogate between ASCII runs, a low one first, and a pair at the very end.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"ab") + char16_t(0xDC00) + u"cd"), "ab\xEF\xBF\xBD" "cd");
  // Surrogates in the wrong order are not a pair; each becomes its own three-byte replacement.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800)), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"x\U0001F355"), "x\xF0\x9F\x8D\x95");
  // Worst case for the buffer: every unit takes three bytes.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1000, u'\u20AC')).size(), 3000u);
}

TEST(PlatformEvent, AutoResetWakesOnceAndTimesOut) {
  TEvent e(false, false);
  EXPECT_EQ(e.WaitFor(10), TWaitResult::wrTimeout);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  // The successful wait above used up the signal, so the second one times out.
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
  // The manual-reset event starts signalled and stays so through any number of waits, until
  // ResetEvent.
  TEvent m(true, true);
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrSignaled);
  m.ResetEvent();
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(PlatformThread, StopRequestEndsTheBody) {
  std::atomic<int> loops{0};
  TEvent wake(false, false);
  TThread t("counting", [&](const TStopToken& stop) {
    while (!stop.StopRequested()) {
      wake.WaitFor(1000);
      ++loops;
    }
  });
  wake.SetEvent();
  // Waking the body without a stop request only sends it round its loop, so the thread must still
  // be running after 20 ms.
  EXPECT_FALSE(t.WaitFor(20));
  // The stop is requested before the wake-up. The other way round, the body could test the flag
  // too early and sleep up to another second.
  t.RequestStop();
  wake.SetEvent();
  EXPECT_TRUE(t.WaitFor(5000));
  EXPECT_TRUE(t.Finished());
  // Only a lower bound is certain, because two SetEvent calls merge into one wake-up if the body
  // has not waited in between.
  EXPECT_GE(loops.load(), 1);
}

TEST(PlatformThread, EscapedExceptionReachesTheOwnersSinkWithTheThreadsName) {
  // The sink writes these from the failing thread, so they are declared outside the block to
  // outlive it and are read only after it has ended.
  std::string name, what;
  {
    TThread t("failing", [](const TStopToken&) { throw std::runtime_error("disk gone"); },
              [&](const std::string& n, const std::string& w) {
                name = n;
                what = w;
              });
    EXPECT_TRUE(t.WaitFor(5000));
  }
  EXPECT_EQ(name, "failing");
  EXPECT_EQ(what, "disk gone");
}

TEST(PlatformThread, DestructionStopsAndJoins) {
  std::atomic<bool> ended{false};
  {
    TThread t("waiting", [&](const TStopToken& stop) {
      while (!stop.StopRequested()) Sleep(1);
      ended = true;
    });
  }
  // The destructor has to do both halves: without the stop request the loop would never end, and
  // without the join this flag might still be false.
  EXPECT_TRUE(ended.load());
}

TEST(PlatformFloatState, GuardSetsTheLibrarysWordsAndGivesTheCallersBack) {
  TFloatState host = GetFloatState();
  TFloatState unmasked = host;
  // A set bit in this part of the word masks an exception, so clearing the two makes those
  // operations trap.
  unmasked.Mxcsr = host.Mxcsr & ~0x0280u;  // invalid operation and division by zero unmasked
#if defined(__i386__)
  unmasked.X87ControlWord = 0x1332;
#endif
  SetFloatState(unmasked);
  unmasked = GetFloatState();  // the processor may read reserved bits back as set
  {
    TFloatStateGuard guard;
    TFloatState inside = GetFloatState();
    EXPECT_EQ(inside.Mxcsr, kLibraryMxcsr);
#if defined(__i386__)
    EXPECT_EQ(inside.X87ControlWord, kLibraryX87ControlWord);
#endif
    // volatile keeps the compiler from folding the division, so that it really runs under the
    // guard's control words.
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero;  // traps under the caller's words, not under the guard's
    (void)r;
  }
  // The restored state is captured first and the host's put back before the checks, so the test
  // framework does not run with exceptions unmasked.
  TFloatState after = GetFloatState();
  SetFloatState(host);
  EXPECT_EQ(after.Mxcsr, unmasked.Mxcsr);
#if defined(__i386__)
  EXPECT_EQ(after.X87ControlWord, unmasked.X87ControlWord);
#endif
}

TEST(PlatformModule, BareDllNameGoesToTheLoaderAsTheSystemNamesItAndFailureSaysWhich) {
  const std::string asked = SystemModuleName("NoSuchLibraryHere.DLL");
  // On a POSIX system the name is lowered, loses .DLL and gains lib and .so; elsewhere it is
  // passed on unchanged.
  EXPECT_EQ(asked, kPosixSystem ? "libnosuchlibraryhere.so" : "NoSuchLibraryHere.DLL");
  EXPECT_EQ(LoadModule("NoSuchLibraryHere.DLL"), nullptr);
  EXPECT_NE(LastLoadErrorText().find(asked), std::string::npos) << LastLoadErrorText();
  // The program's own file, by its whole path.
  std::string self = ModuleFileNameOf(reinterpret_cast<const void*>(&LoadModule));
  EXPECT_FALSE(self.empty());
  // Expanding a path that is already absolute and normalised must leave it as it is.
  EXPECT_EQ(ExpandFileName(self), self);
  EXPECT_NE(ModuleHandleOf(reinterpret_cast<const void*>(&LoadModule)), nullptr);
  EXPECT_FALSE(ModuleIsLoaded("NoSuchLibraryHere.DLL"));
}

TEST(PlatformSystem, VersionAndErrorTextCameFromTheSystem) {
  TSystemVersion v = SystemVersion();
  EXPECT_FALSE(v.Name.empty());
  EXPECT_GT(v.Major, 0u);
  // A known code has a text of its own, without the closing period the callers add.
  for (int code : {kErrFileNotFound, kErrAccessDenied, kErrIo, kErrDiskFull}) {
    std::string t = SystemErrorText(code);
    EXPECT_FALSE(t.empty());
    EXPECT_NE(t.back(), '.') << t;
    EXPECT_NE(t.back(), '\n') << t;
  }
  // Different texts for two codes rule out one generic message serving for both.
  EXPECT_NE(SystemErrorText(kErrAccessDenied), SystemErrorText(kErrDiskFull));
  SetLastSystemError(5);
  EXPECT_EQ(GetLastSystemError(), 5);
  EXPECT_NE(ProcessId(), 0u);
}

TEST(PlatformText, AnsiCodePageRoundTripsWhatItCanHold) {
  const std::string ascii = "Table 7, 2 x Soup";
  EXPECT_EQ(Utf8ToAnsi(ascii), ascii);
  const std::string euroSign = "\xE2\x82\xAC";
  if (AnsiCodePage() == kUtf8CodePage) {
    EXPECT_EQ(Utf8ToAnsi(euroSign), euroSign);
  } else if (AnsiCodePage() == 1252) {
    // Code page 1252 holds the euro sign as the single byte 0x80, where UTF-8 needs three.
    EXPECT_EQ(Utf8ToAnsi(euroSign), "\x80");
    // A character the code page lacks becomes its default character.
    EXPECT_EQ(Utf8ToAnsi("\xD0\x96"), "?");
  }
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(euroSign)), euroSign);
}

TEST(PlatformResources, UnknownNameIsNoResource) {
  EXPECT_EQ(FindNamedResource("NoSuchResource").Data, nullptr);
}

TEST(PlatformMemBlocks, AllocLockFree) {
  TMemHandle h = MemBlockAlloc(16);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(MemBlockSize(h), 16u);
  ASSERT_NE(MemBlockLock(h), nullptr);
  // Freeing works although the lock taken above was not given back. A second free and a lock of
  // the stale handle must then fail cleanly.
  EXPECT_TRUE(MemBlockFree(h));
  EXPECT_FALSE(MemBlockFree(h));
  EXPECT_EQ(MemBlockLock(h), nullptr);
}
