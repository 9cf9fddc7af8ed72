// The queue's conversion of the host's text against the platform's UTF-16 to UTF-8.
#include "title/HostText.h"

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

using zqn::HostTextToUtf8;

const std::u16string kCases[] = {
    u"",
    u"a",
    u"abc",
    u"abcd",
    u"<?xml version=\"1.0\"?>\r\n<a name=\"x\"/>",
    std::u16string(1, 0x7F) + u"\x80" + u"\x7FF" + u"\x800" + u"\xFFFF",
    u"\x0411\x043E\x0440\x0449 soup \x6C64",
    u"x\xD83D\xDE00y\xD83D\xDE00",  // U+1F600 twice
    std::u16string(u"abc") + char16_t(0xD83D),           // unpaired high surrogate before the end
    std::u16string(1, char16_t(0xDE00)) + u"abcdefg",    // unpaired low surrogate first
    std::u16string(u"ab") + char16_t(0xD800) + char16_t(0xD800) + char16_t(0xDC00) + u"cd",  // high, pair
    std::u16string(u"abcdefg") + char16_t(0xDBFF) + char16_t(0xDFFF),                        // U+10FFFF
    u"aaaa\x00E9" u"aaa" u"a\x00E9" u"aa" u"aa\x00E9" u"a" u"aaa\x00E9" u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};

// Each case at every start alignment, into a string that held a longer and then a shorter
// text before: the result is the platform's.
TEST(HostText, SameAsThePlatformConversion) {
  std::string out = std::string(300, 'z');
  for (const std::u16string& c : kCases) {
    const std::string expected = zqn::platform::Utf16ToUtf8(c);
    for (size_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE(expected + " at unit " + std::to_string(shift));
      alignas(8) char16_t buf[128];
      ASSERT_LT(shift + c.size() + 1, sizeof buf / sizeof buf[0]);
      std::fill(std::begin(buf), std::end(buf), u'Q');
      std::copy(c.begin(), c.end(), buf + shift);
      buf[shift + c.size()] = 0;
      HostTextToUtf8(buf + shift, out);
      EXPECT_EQ(out, expected);
    }
  }
  HostTextToUtf8(nullptr, out);
  EXPECT_EQ(out, "");
  // Longer than any capacity so far: the string grows.
  std::u16string big(20000, u'x');
  big[9999] = 0x0411;
  HostTextToUtf8(big.c_str(), out);
  EXPECT_EQ(out, zqn::platform::Utf16ToUtf8(big));
}

#if defined(__unix__)
// The terminator as the last unit of a readable page, the next page unreadable: every length
// and start alignment converts without touching that page.
TEST(HostText, NoReadBeyondTheTerminatorsBlock) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* m = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  ASSERT_EQ(mprotect(m + page, page, PROT_NONE), 0);
  char16_t* end = reinterpret_cast<char16_t*>(m + page) - 1;  // where the terminator goes
  std::string out;
  for (size_t len = 0; len < 12; ++len) {
    for (char16_t u : {u'a', char16_t(0x0411), char16_t(0xD83D)}) {
      std::u16string text(len, u);
      char16_t* start = end - len;
      std::copy(text.begin(), text.end(), start);
      *end = 0;
      HostTextToUtf8(start, out);
      EXPECT_EQ(out, zqn::platform::Utf16ToUtf8(text)) << len;
    }
  }
  munmap(m, 2 * page);
}
#endif

}  // namespace
