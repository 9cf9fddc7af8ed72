// Comparing a replay's title documents with those of an earlier replay's output folder,
// update by update, as canonical XML: how a stylesheet change is reviewed.
#pragma once

#include <string>
#include <vector>

#include "replay/Outcome.h"

namespace qx5host {

struct TComparison {
  std::vector<std::string> Lines;  // per update shown, a verdict and its further differences
  size_t Same = 0, Differ = 0, Missing = 0;
  size_t SameButDay = 0;  // differing only in the day's dates, times and ids
  std::string CountNote;  // when the folder holds another number of updates, saying so
  std::string IndexNote;  // when the folder's index cannot be read, saying so
  bool Any() const { return Differ + Missing > 0 || !CountNote.empty() || !IndexNote.empty(); }
};

// At most this many differences are listed for one document.
const size_t kDifferencesListed = 20;

// Pairs the updates by their number in the session: the folder's index.tsv says which
// files update n wrote (an earlier --out folder, whatever its files are named, also one
// made with filters, which holds the updates it showed). Differences only in the day's
// dates, times and ids are counted apart, in one line per update, and do not differ.
// A folder without an index is taken by file names, <stem>.send.xml and <stem>.itv.xml
// (a document with no file is empty where the index says so). Sets each outcome's
// Differs and Differences.
TComparison CompareWithFolder(std::vector<TOutcome>* outcomes, const std::string& dir);

}  // namespace qx5host
