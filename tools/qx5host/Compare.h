// Comparing a replay's title documents with those of an earlier replay's output folder,
// update by update, as canonical XML: how a stylesheet change is reviewed.
#pragma once

#include <string>
#include <vector>

#include "Outcome.h"

namespace qx5host {

struct TComparison {
  std::vector<std::string> Lines;  // per update shown, a verdict and its further differences
  size_t Same = 0, Differ = 0, Missing = 0;
  std::string CountNote;  // when the folder holds another number of updates, saying so
  bool Any() const { return Differ + Missing > 0 || !CountNote.empty(); }
};

// At most this many differences are listed for one document.
const size_t kDifferencesListed = 20;

// Pairs the updates by their place in the session: the folder's index.tsv says which
// files the n-th update wrote (an earlier --out folder, whatever its files are named).
// A folder without an index is taken by file names, <stem>.send.xml and <stem>.itv.xml
// (a document with no file is empty where the index says so). Sets each outcome's
// Differs and Differences.
TComparison CompareWithFolder(std::vector<TOutcome>* outcomes, const std::string& dir);

}  // namespace qx5host
