// The names that rotation gives a log file's older generations, and the wildcard pattern
// that finds them: text only, the file system is never asked.
#pragma once

#include <cstdint>
#include <string>

namespace zqn {

// For /logs/titles.log: the bak copy /logs/titles.log.bak; numbered generations
// /logs/titles.tx1 .. .txN (with Zip each + ".zip"); dated ones /logs/titles.20240315.log,
// /logs/titles.20240315_1.log, ...; the day's archive /logs/titles.20240315.log.zip;
// a file on its way out /logs/~titles.log.17.del.
struct TRotationNames {
  std::string FileName;       // full path of the log file
  int32_t ArchiveFiles = 0;   // generations kept; 0 or less selects the bak copy
  bool Zip = false;           // generations are ZIP archives
  bool NewNaming = false;     // generations are named by date
  bool WholeNameStem = false;  // names grow from the whole file name (titles.log.tx1)

  // What follows the last dot of the file name part, with the dot ("" when there is none,
  // and always "" with WholeNameStem).
  std::string Ext() const;
  // FileName without Ext().
  std::string NameOnly() const;
  std::string BakName() const;
  // Generation i of the numbered scheme.
  std::string Numbered(int32_t i) const;
  // The first rotation of the day dateStr ("YYYYMMDD") under the dated scheme, and the one
  // numbered n.
  std::string Dated(const std::string& dateStr) const;
  std::string Dated(const std::string& dateStr, int32_t n) const;
  // The ZIP archive that holds the day's rotations under the dated scheme.
  std::string DayArchive(const std::string& dateStr) const;
  // The pattern of the rotated files ('?' one character, '*' any run). Exactly 0 kept
  // gives the bak name; a negative count, which rotates to the bak copy too, still gives
  // the numbered or dated pattern.
  std::string Mask() const;
  // A name of its own for a file that rotation moves out of the way before it deletes it,
  // and the pattern of all such names: /logs/~titles.log.<n>.del. No pattern of rotated
  // files matches them, so a leftover is neither counted nor shifted as a generation.
  std::string Aside(uint32_t n) const;
  std::string AsideMask() const;
};

}  // namespace zqn
