// The platform layer: text conversion, events, threads, modules, memory blocks.
#include "platform/platform.h"
#include "platform/files.h"
#include "platform/selfmodule.h"
#include "platform/threads.h"
#include "platform/FloatState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// UTF-16 with the UTF-8 it converts to: each length class, the ASCII runs the encoder
// takes four units at a time broken at every offset, and unpaired surrogates.
struct TUtf16Case {
  std::u16string Text;
  std::string Utf8;
};
const TUtf16Case kUtf16Cases[] = {
    {u"", ""},
    {u"a", "a"},
    {u"abc", "abc"},
    {u"abcd", "abcd"},
    {u"<?xml version=\"1.0\"?>\r\n<a name=\"x\"/>", "<?xml version=\"1.0\"?>\r\n<a name=\"x\"/>"},
    {std::u16string(1, 0x7F) + u"\x80" + u"\x7FF" + u"\x800" + u"\xFFFF",
     "\x7F" "\xC2\x80" "\xDF\xBF" "\xE0\xA0\x80" "\xEF\xBF\xBF"},
    {u"\x0411\x043E\x0440\x0449 soup \x6C64", "\xD0\x91\xD0\xBE\xD1\x80\xD1\x89 soup \xE6\xB1\xA4"},
    {u"x\xD83D\xDE00y\xD83D\xDE00", "x\xF0\x9F\x98\x80y\xF0\x9F\x98\x80"},  // U+1F600 twice
    {std::u16string(u"abc") + char16_t(0xD83D), "abc\xEF\xBF\xBD"},  // unpaired high surrogate before the end
    {std::u16string(1, char16_t(0xDE00)) + u"abcdefg", "\xEF\xBF\xBD" "abcdefg"},  // unpaired low surrogate first
    {std::u16string(u"ab") + char16_t(0xD800) + char16_t(0xD800) + char16_t(0xDC00) + u"cd",
     "ab\xEF\xBF\xBD\xF0\x90\x80\x80" "cd"},  // high, pair
    {std::u16string(u"abcdefg") + char16_t(0xDBFF) + char16_t(0xDFFF), "abcdefg\xF4\x8F\xBF\xBF"},  // U+10FFFF
    {u"aaaa\x00E9" u"aaa" u"a\x00E9" u"aa" u"aa\x00E9" u"a" u"aaa\x00E9" + std::u16string(42, u'a'),
     "aaaa\xC3\xA9" "aaa" "a\xC3\xA9" "aa" "aa\xC3\xA9" "a" "aaa\xC3\xA9" + std::string(42, 'a')},
};

// Each case at every start alignment, into a string that held a longer and then a shorter
// text before, and through the value forms.
TEST(PlatformText, Utf16ToUtf8AtEveryAlignmentIntoAReusedString) {
  std::string out = std::string(300, 'z');
  for (const TUtf16Case& c : kUtf16Cases) {
    for (size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(c.Utf8 + " at unit " + std::to_string(shift));
      alignas(8) char16_t buf[128];
      ASSERT_LT(shift + c.Text.size() + 1, sizeof buf / sizeof buf[0]);
      std::fill(std::begin(buf), std::end(buf), u'Q');
      std::copy(c.Text.begin(), c.Text.end(), buf + shift);
      buf[shift + c.Text.size()] = 0;
      Utf16ToUtf8(buf + shift, out);
      EXPECT_EQ(out, c.Utf8);
      EXPECT_EQ(Utf16ToUtf8(buf + shift), c.Utf8);
    }
    EXPECT_EQ(Utf16ToUtf8(c.Text), c.Utf8);
  }
  Utf16ToUtf8(nullptr, out);
  EXPECT_EQ(out, "");
  // Longer than any capacity so far: the string grows.
  std::u16string big(20000, u'x');
  big[9999] = 0x0411;
  Utf16ToUtf8(big.c_str(), out);
  EXPECT_EQ(out, std::string(9999, 'x') + "\xD0\x91" + std::string(10000, 'x'));
  // The counted form keeps a NUL inside the text, and a surrogate before it stays unpaired.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"ab\0cdefghij\0", 12)), std::string("ab\0cdefghij\0", 12));
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD83D\0\xDE00", 3)), std::string("\xEF\xBF\xBD\0\xEF\xBF\xBD", 7));
}

#if defined(__unix__)
// The terminator as the last unit of a readable page, the next page unreadable: every length
// and start alignment converts without touching that page.
TEST(PlatformText, Utf16ToUtf8ReadsNothingBeyondTheTerminatorsBlock) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* m = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  ASSERT_EQ(mprotect(m + page, page, PROT_NONE), 0);
  char16_t* end = reinterpret_cast<char16_t*>(m + page) - 1;  // where the terminator goes
  const std::pair<char16_t, std::string> units[] = {
      {u'a', "a"}, {char16_t(0x0411), "\xD0\x91"}, {char16_t(0xD83D), "\xEF\xBF\xBD"}};
  std::string out;
  for (size_t len = 0; len < 12; ++len) {
    for (const auto& u : units) {
      char16_t* start = end - len;
      std::fill(start, end, u.first);
      *end = 0;
      Utf16ToUtf8(start, out);
      std::string expected;
      for (size_t k = 0; k < len; ++k) expected += u.second;
      EXPECT_EQ(out, expected) << len;
    }
  }
  munmap(m, 2 * page);
}
#endif

// The sign of CompareTextAZ for each pair, and the same with the sides swapped.
TEST(PlatformText, CompareTextAZFoldsAsciiLettersOnlyAndOrdersAsTheCLibrary) {
  const struct {
    std::string A, B;
    int Sign;
  } rows[] = {
      {"", "", 0},
      {"MODE_1.xsl", "mode_1.XSL", 0},
      {"ZQN.DLL", "zqn.dll", 0},
      {"a", "ab", -1},        // a text that begins the other sorts first
      {"a_", "aB", -1},       // '_' lies between the two cases: letters are read as lower case
      {"a@", "aB", -1},       // '@' lies below both
      {"\xC3\x84", "z", 1},   // bytes above ASCII are unsigned and come last
      {"\xC3\x84", "\xC3\xA4", -1},  // and are not folded
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // a NUL does not end the text
      {std::string("a\0", 2), "a", 1},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.A + " : " + r.B);
    EXPECT_EQ(sign(CompareTextAZ(r.A, r.B)), r.Sign);
    EXPECT_EQ(sign(CompareTextAZ(r.B, r.A)), -r.Sign);
  }
  EXPECT_EQ(LowerAZ('Q'), 'q');
  EXPECT_EQ(LowerAZ('['), '[');
  EXPECT_EQ(LowerAZ('\xC4'), '\xC4');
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
