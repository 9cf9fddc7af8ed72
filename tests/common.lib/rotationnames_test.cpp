// The names of rotated generations and their patterns, as text, for each scheme and for
// file names with no extension, with dots elsewhere, or rotated by their whole name.
#include "common.lib/RotationNames.h"

#include <gtest/gtest.h>

namespace zqn {
namespace {

// Checks the pure text side of rotation: each row sets up one TRotationNames, and the loop
// compares every name it builds with the expected text. No file is touched, so the fixed /logs
// paths need not exist. The builders are independent of each other: a row gives numbered, dated
// and archive names alike, whichever scheme its flags select, and only the mask follows the
// selected scheme.
TEST(RotationNames, EachSchemeAndFileName) {
  struct {
    // Filled in the order file name, generations kept, zip, new naming, whole name as stem; flags
    // left out are false.
    TRotationNames names;
    // Empty when the file name part has no dot, and also under the whole-name flag, where
    // "titles.full_log" keeps its dot inside the stem.
    const char* ext;
    const char* nameOnly;
    // The number is not checked against the count kept: 12 is accepted even where 2 are kept. Zip
    // adds ".zip" at the end.
    const char* numbered12;
    const char* dated;   // the day's first rotation, then the third
    const char* dated3;
    // Built from the plain dated name without a number, since all rotations of one day share an
    // archive. It ends in ".zip" even in rows without the zip flag.
    const char* dayArchive;
    // One question mark for each digit of the count: 2 gives one, 10 and 99 give two, 100 gives
    // three. A negative count gives one, and 0 overrides both zip and new naming.
    const char* mask;
  } cases[] = {
      {{"/logs/titles.log", 2}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx?"},
      {{"/logs/titles.log", 2, true}, ".log", "/logs/titles", "/logs/titles.tx12.zip", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx?.zip"},
      {{"/logs/titles.log", 2, false, true}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.*.log"},
      {{"/logs/titles.log", 2, true, true}, ".log", "/logs/titles", "/logs/titles.tx12.zip",
       "/logs/titles.20240315.log", "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip",
       "/logs/titles.*.log.zip"},
      {{"/logs/titles", 2}, "", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315",
       "/logs/titles.20240315_3", "/logs/titles.20240315.zip", "/logs/titles.tx?"},
      {{"/logs/titles", 2, false, true}, "", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315",
       "/logs/titles.20240315_3", "/logs/titles.20240315.zip", "/logs/titles.*"},
      // Only a dot of the file name part starts an extension.
      {{"/logs.d/titles", 2}, "", "/logs.d/titles", "/logs.d/titles.tx12", "/logs.d/titles.20240315",
       "/logs.d/titles.20240315_3", "/logs.d/titles.20240315.zip", "/logs.d/titles.tx?"},
      {{"/logs/titles.full.log", 2}, ".log", "/logs/titles.full", "/logs/titles.full.tx12",
       "/logs/titles.full.20240315.log", "/logs/titles.full.20240315_3.log", "/logs/titles.full.20240315.log.zip",
       "/logs/titles.full.tx?"},
      {{"/logs/titles.full_log", 2, false, false, true}, "", "/logs/titles.full_log", "/logs/titles.full_log.tx12",
       "/logs/titles.full_log.20240315", "/logs/titles.full_log.20240315_3", "/logs/titles.full_log.20240315.zip",
       "/logs/titles.full_log.tx?"},
      // The count of generations sets the width of the pattern; exactly 0 is the bak copy.
      {{"/logs/titles.log", 0, true, true}, ".log", "/logs/titles", "/logs/titles.tx12.zip",
       "/logs/titles.20240315.log", "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip",
       "/logs/titles.log.bak"},
      {{"/logs/titles.log", -1}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx?"},
      {{"/logs/titles.log", 10}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx??"},
      {{"/logs/titles.log", 99}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx??"},
      {{"/logs/titles.log", 100}, ".log", "/logs/titles", "/logs/titles.tx12", "/logs/titles.20240315.log",
       "/logs/titles.20240315_3.log", "/logs/titles.20240315.log.zip", "/logs/titles.tx???"},
  };
  for (const auto& c : cases) {
    const TRotationNames& n = c.names;
    // Names the row in a failure message, as the checks below are the same for each one.
    SCOPED_TRACE(n.FileName + " kept " + std::to_string(n.ArchiveFiles) + (n.Zip ? " zip" : "") +
                 (n.NewNaming ? " new" : "") + (n.WholeNameStem ? " whole" : ""));
    EXPECT_EQ(n.Ext(), c.ext);
    EXPECT_EQ(n.NameOnly(), c.nameOnly);
    // Needs no column: the suffix goes on the full file name, whatever the flags.
    EXPECT_EQ(n.BakName(), n.FileName + ".bak");
    EXPECT_EQ(n.Numbered(12), c.numbered12);
    EXPECT_EQ(n.Dated("20240315"), c.dated);
    // The number goes between the date and the extension, so the file keeps its type:
    // ".20240315_3.log".
    EXPECT_EQ(n.Dated("20240315", 3), c.dated3);
    EXPECT_EQ(n.DayArchive("20240315"), c.dayArchive);
    EXPECT_EQ(n.Mask(), c.mask);
  }
}

}  // namespace
}  // namespace zqn
