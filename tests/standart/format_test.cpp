// The formatter: conversions, widths, and the errors that stand in for unsafe reads.
#include "standart/Format.h"

#include <gtest/gtest.h>

using namespace zqn;

TEST(Format, Conversions) {
  struct Case { std::string got, want; };
  // Every Format call runs while this array is being built, so one that raises ends the test
  // before any row is compared.
  const Case cases[] = {
      {Format("%s-%d-%u", "a", -5, 7u), "a--5-7"},
      {Format("%x %X", 255, 255u), "ff FF"},
      {Format("%x", -1), "ffffffff"},
      {Format("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]"},
      {Format("[%5d][%-5d][%.3d][%05d]", 42, 42, 7, -42), "[   42][42   ][007][-0042]"},
      {Format("%*d", 4, 1), "   1"},
      // '*' below zero counts as zero; '-' wins over '0'; a precision turns '0' off.
      {Format("[%*d][%.*s][%-05d][%05.3d][%08x]", -4, 1, -1, "ab", 42, 7, 255u), "[1][][42   ][  007][000000ff]"},
      {Format("%-*.*s|", 6, 3, "abcdef"), "abc   |"},
      {Format("100%%"), "100%"},
      {Format("%s", std::string("\xD0\x96")), "\xD0\x96"},
      {Format("%d", -2147483647 - 1), "-2147483648"},
      {FormatArgs("%s=%d", std::vector<TFormatArg>{"a", 1}), "a=1"},  // a list built at run time
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BadFormatsRaise) {
  EXPECT_THROW(Format("%s"), EFormatError);
  // Arguments are not converted to suit the conversion: text for %d and a number for %s both
  // raise.
  EXPECT_THROW(Format("%d", "text"), EFormatError);
  EXPECT_THROW(Format("%s", 5), EFormatError);
  EXPECT_THROW(Format("50%"), EFormatError);
  EXPECT_THROW(Format("%n", 1), EFormatError);
  EXPECT_THROW(Format("%q"), EFormatError);
  EXPECT_THROW(Format("%5"), EFormatError);
  // The '*' takes "4" as its width argument, and text is refused there even when it spells a
  // number.
  EXPECT_THROW(Format("%*d", "4", 1), EFormatError);
  // The limit is 1048576 inclusive: one more raises, whether written as a width or passed through
  // '*' as a precision, while the limit itself yields that many characters.
  EXPECT_THROW(Format("%1048577d", 1), EFormatError);
  EXPECT_THROW(Format("%.*d", 1048577, 1), EFormatError);
  EXPECT_EQ(Format("%1048576d", 1).size(), 1048576u);
  EXPECT_THROW(FormatArgs("%s%s", std::vector<TFormatArg>{"a"}), EFormatError);
  // The last argument caps how many list entries may be read: with 1, the second %s raises
  // although "b" is in the list.
  EXPECT_THROW(FormatArgsLimited("%s%s", {"a", "b"}, 1), EFormatError);
  EXPECT_EQ(FormatArgsLimited("%s%s", {"a", "b"}, 2), "ab");
}
