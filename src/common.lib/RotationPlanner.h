// When a log file is rotated, and which moves a rotation makes under each naming scheme.
// The planner only works them out, from its settings and what the folder holds now; it
// moves nothing. The moves are made, and taken back when one fails, by RotationSteps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common.lib/Calendar.h"
#include "common.lib/RotationNames.h"
#include "platform/files.h"

namespace zqn {

// One move of a rotation.
struct TRotationStep {
  enum TKind {
    rsAside,        // From is to be deleted: it moves to a name of its own first (if it exists)
    rsMove,         // From becomes To
    rsMoveIfThere,  // the same, when From exists
    rsZipNew,       // a new archive To, holding From as the item Item (nothing moves yet)
    rsZipAdd,       // From is added to the archive To (made when missing); Item is named
                    // by the number of items already there (ItemOf)
  };
  TKind Kind;
  std::string From;
  std::string To;
  std::string Item;
  std::function<std::string(int32_t count, bool existed)> ItemOf;
};

class TRotationPlanner {
 public:
  TRotationPlanner() = default;
  // fileLimit: bytes, 0 = none; switchByDate: a new calendar day rotates too.
  TRotationPlanner(TRotationNames names, int32_t fileLimit, bool switchByDate)
      : FNames(std::move(names)), FFileLimit(fileLimit), FSwitchByDate(switchByDate) {}

  const TRotationNames& Names() const { return FNames; }

  // True when a log of size bytes, begun on the day openDate, is to be rotated now. A log
  // of exactly the limit is not.
  bool Due(int64_t size, TDateTime openDate) const;
  // The same for the file that has the log's name now, judged by its size and stamps (the
  // earlier of creation and last write, passing over implausible ones; openDate where the
  // file system keeps no creation time): false when there is none. Another writer of the
  // log may have rotated it since this one looked.
  bool DueByName(platform::IFileSystem& fs, TDateTime openDate) const;

  // The moves of one rotation of the log begun on openDate, as the folder is now. debug
  // receives the diagnostic line of the dated scheme.
  std::vector<TRotationStep> Plan(platform::IFileSystem& fs, TDateTime openDate,
                                  const std::function<void(const std::string&)>& debug) const;

  // The earlier of two local date-times, passing over one before 11 January 2000.
  static TDateTime MinDateTime(TDateTime a, TDateTime b);

 private:
  std::vector<TRotationStep> PlanOldNaming(platform::IFileSystem& fs) const;
  std::vector<TRotationStep> PlanNewNaming(platform::IFileSystem& fs, TDateTime openDate,
                                           const std::function<void(const std::string&)>& debug) const;

  TRotationNames FNames;
  int32_t FFileLimit = 0;
  bool FSwitchByDate = false;
};

}  // namespace zqn
