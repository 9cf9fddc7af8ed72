// Applies a stylesheet text to an update text with libxml2/libxslt the way the sender
// thread does: safe parse of the update (no network, no entity declarations), the
// stylesheet parsed from its text, a transformation context that may not touch files
// or the network, errors captured per context.
#pragma once

#include <string>

namespace zqn_test {

struct TTransformResult {
  bool Ok = false;
  std::string Error;
  std::string Canonical;      // canonical form of the result (stylesheet_fixtures.h)
  int TopLevelElements = 0;
};

TTransformResult TransformWithLibxslt(const std::string& stylesheetText, const std::string& updateText);

}  // namespace zqn_test
