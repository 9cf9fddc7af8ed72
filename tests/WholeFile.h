// A whole file as bytes, for the tests and benchmarks that compare what was written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace zqn {
namespace testfiles {

// Empty when the file cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testfiles
}  // namespace zqn
