// Small helpers of the pipeline tests and benchmark: a whole file as bytes, and the
// resident size of this process.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "WholeFile.h"

namespace zqn {
namespace pipelinetest {

using testfiles::ReadAll;

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline long ResidentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace pipelinetest
}  // namespace zqn
