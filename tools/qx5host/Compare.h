// Comparing a replay's title documents with those of an earlier replay's output folder,
// update by update, as canonical XML: how a stylesheet change is reviewed.
#pragma once

#include <string>
#include <vector>

#include "Outcome.h"

namespace qx5host {

struct TComparison {
  std::vector<std::string> Lines;  // one per update
  size_t Same = 0, Differ = 0, Missing = 0;
};

// The earlier folder holds files named <stem>.send.xml and <stem>.itv.xml (an empty or
// absent file, where its index.tsv says "empty", is an empty document).
TComparison CompareWithFolder(const std::vector<TOutcome>& outcomes, const std::string& dir);

}  // namespace qx5host
