// When a log is rotated and the moves of each scheme; see RotationPlanner.h. For N
// generations kept under the old naming the moves are:
//   1. the oldest generation moves aside (to be deleted once the rotation is made);
//   2. every other generation moves one number up, from N - 1 down to 1;
//   3. the log becomes generation 1 (or its archive does, and the log moves aside).
#include "common.lib/RotationPlanner.h"

#include <algorithm>

#include "common.lib/fileutls.h"
#include "platform/platform.h"

namespace zqn {

namespace {

// A file time stamp before this day (11 January 2000) is taken as unset.
constexpr TDateTime kPlausibleDate = 36536;

bool LessIgnoringCase(const std::string& a, const std::string& b) { return platform::CompareTextAZ(a, b) < 0; }

bool SameIgnoringCase(const std::string& a, const std::string& b) { return platform::CompareTextAZ(a, b) == 0; }

}  // namespace

TDateTime TRotationPlanner::MinDateTime(TDateTime a, TDateTime b) {
  if (a < b) {
    if (a >= kPlausibleDate) return a;
    if (b >= kPlausibleDate) return b;
    return a;
  }
  return b >= kPlausibleDate ? b : a;
}

bool TRotationPlanner::Due(int64_t size, TDateTime openDate) const {
  if (FFileLimit > 0 && size > FFileLimit) return true;
  return FSwitchByDate && NowDateTime() - openDate >= 1.0;
}

bool TRotationPlanner::DueByName(platform::IFileSystem& fs, TDateTime openDate) const {
  platform::TFileInfo info;
  if (!fs.FindFile(FNames.FileName, &info)) return false;
  // Where the file system keeps no creation time, the stamps of a log written today say
  // nothing of the day it was begun: the writer's own open date stands.
  const TDateTime begun =
      info.CreationTime == info.LastWriteTime
          ? openDate
          : DateOf(MinDateTime(UnixToLocalDateTime(info.CreationTime), UnixToLocalDateTime(info.LastWriteTime)));
  return Due(info.Size, begun);
}

std::vector<TRotationStep> TRotationPlanner::Plan(platform::IFileSystem& fs, TDateTime openDate,
                                                  const std::function<void(const std::string&)>& debug) const {
  if (FNames.ArchiveFiles <= 0) {
    // The bak scheme: the one older copy goes, the log takes its name.
    return {{TRotationStep::rsAside, FNames.BakName(), "", "", nullptr},
            {TRotationStep::rsMove, FNames.FileName, FNames.BakName(), "", nullptr}};
  }
  return FNames.NewNaming ? PlanNewNaming(fs, openDate, debug) : PlanOldNaming(fs);
}

std::vector<TRotationStep> TRotationPlanner::PlanOldNaming(platform::IFileSystem&) const {
  const int32_t n = FNames.ArchiveFiles;
  const std::string& log = FNames.FileName;
  std::vector<TRotationStep> steps;
  // With Zip the archive is written before anything moves: one that fails leaves every
  // older archive where it was.
  const std::string pending = log + ".zip.tmp";
  if (FNames.Zip) steps.push_back({TRotationStep::rsZipNew, log, pending, platform::ExtractFileName(log), nullptr});
  steps.push_back({TRotationStep::rsAside, FNames.Numbered(n), "", "", nullptr});
  for (int32_t i = n - 1; i >= 1; --i)
    steps.push_back({TRotationStep::rsMoveIfThere, FNames.Numbered(i), FNames.Numbered(i + 1), "", nullptr});
  if (!FNames.Zip) {
    steps.push_back({TRotationStep::rsMove, log, FNames.Numbered(1), "", nullptr});
  } else {
    // The log's bytes are in the archive: the log goes the way of the oldest generation.
    steps.push_back({TRotationStep::rsMove, pending, FNames.Numbered(1), "", nullptr});
    steps.push_back({TRotationStep::rsAside, log, "", "", nullptr});
  }
  return steps;
}

std::vector<TRotationStep> TRotationPlanner::PlanNewNaming(platform::IFileSystem& fs, TDateTime openDate,
                                                           const std::function<void(const std::string&)>& debug) const {
  const std::string dateStr = FormatDateYYYYMMDD(openDate + 0.0001);
  if (debug) debug("to rename FStreamOpenDate=" + dateStr);
  const std::string dayArchive = FNames.DayArchive(dateStr);
  std::vector<TRotationStep> steps;

  size_t limitCount = static_cast<size_t>(FNames.ArchiveFiles - 1);
  if (FNames.Zip && fs.FindFile(dayArchive, nullptr)) limitCount = static_cast<size_t>(FNames.ArchiveFiles);
  // The oldest days sort first; they go until limitCount are left.
  std::vector<std::string> files;
  EnumFiles(fs, FNames.Mask(), &files);
  std::sort(files.begin(), files.end(), LessIgnoringCase);
  size_t first = 0;
  for (; files.size() - first > limitCount; ++first) steps.push_back({TRotationStep::rsAside, files[first], "", "", nullptr});
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(first));

  if (FNames.Zip) {
    const TRotationNames names = FNames;
    steps.push_back({TRotationStep::rsZipAdd, FNames.FileName, dayArchive, "",
                     [names, dateStr](int32_t count, bool existed) {
                       return platform::ExtractFileName(existed ? names.Dated(dateStr, count) : names.Dated(dateStr));
                     }});
    steps.push_back({TRotationStep::rsAside, FNames.FileName, "", "", nullptr});
    return steps;
  }
  // The first name of the day that is not taken.
  std::string candidate = FNames.Dated(dateStr);
  for (int32_t i = 1;
       std::any_of(files.begin(), files.end(), [&](const std::string& f) { return SameIgnoringCase(f, candidate); });
       ++i)
    candidate = FNames.Dated(dateStr, i);
  steps.push_back({TRotationStep::rsMove, FNames.FileName, candidate, "", nullptr});
  return steps;
}

}  // namespace zqn
