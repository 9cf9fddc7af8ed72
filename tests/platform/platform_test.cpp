// The platform layer: text conversion, events, threads, modules, memory blocks.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zqn;
using namespace zqn::platform;

TEST(PlatformText, Utf8RoundTripsThroughUtf16) {
  const std::string s = "abc \xD0\x96 \xE2\x82\xAC \xF0\x9F\x8D\x95";  // Cyrillic, euro, a pizza
  std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w.size(), 10u);  // the pizza is a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(w), s);
  EXPECT_EQ(Utf16ToUtf8(w.c_str()), s);
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(PlatformText, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD\uFFFD"));
  EXPECT_EQ(Utf8ToUtf16("a\xE2\x82"), std::u16string(u"a\uFFFD\uFFFD"));
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // A lone surrogate between ASCII runs, a low one first, and a pair at the very end.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"ab") + char16_t(0xDC00) + u"cd"), "ab\xEF\xBF\xBD" "cd");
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
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
  TEvent m(true, true);
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrSignaled);
  m.ResetEvent();
  EXPECT_EQ(m.WaitFor(0), TWaitResult::wrTimeout);
}

namespace {
class TCounting : public TThread {
 public:
  std::atomic<int> loops{0};
  TEvent wake{false, false};

 protected:
  void Execute() override {
    while (!Terminated()) {
      wake.WaitFor(1000);
      ++loops;
    }
  }
};
}  // namespace

TEST(PlatformThread, StopRequestEndsTheBody) {
  TCounting t;
  t.Start();
  t.wake.SetEvent();
  EXPECT_FALSE(t.WaitFor(20));
  t.Terminate();
  t.wake.SetEvent();
  EXPECT_TRUE(t.WaitFor(5000));
  EXPECT_TRUE(t.Finished());
  EXPECT_GE(t.loops.load(), 1);
}

TEST(PlatformModule, BareDllNameMapsToSharedObjectAndReportsFailure) {
  EXPECT_EQ(LoadModule("NoSuchLibraryHere.DLL"), nullptr);
  EXPECT_NE(LastLoadErrorText().find("libnosuchlibraryhere.so"), std::string::npos);
  std::string self = ModuleFileNameOf(reinterpret_cast<const void*>(&LoadModule));
  EXPECT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
}

TEST(PlatformResources, UnknownNameIsNoResource) {
  EXPECT_EQ(FindNamedResource("NoSuchResource").Data, nullptr);
}

TEST(PlatformMemBlocks, AllocLockFree) {
  TMemHandle h = MemBlockAlloc(16);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(MemBlockSize(h), 16u);
  ASSERT_NE(MemBlockLock(h), nullptr);
  EXPECT_TRUE(MemBlockFree(h));
  EXPECT_FALSE(MemBlockFree(h));
  EXPECT_EQ(MemBlockLock(h), nullptr);
}
