// The places where two title documents differ, element by element, as a comparison of
// two replays lists them.
#pragma once

#include <string>
#include <vector>

namespace qx5host {

struct TDifference {
  bool Same = true;
  std::string Path;         // /CloseCheck/CheckLines/CheckLine[2]/@Price, or "/" for the whole document
  std::string Left, Right;  // the two values there ("(none)" where one side has nothing)
};
// Compares two documents as canonical XML and, when they differ, names every element,
// attribute or text that differs, in document order, at most `limit` of them;
// `more` is set to how many were left out. Children are paired by position.
std::vector<TDifference> AllDifferences(const std::string& left, const std::string& right, size_t limit, size_t* more);

}  // namespace qx5host
