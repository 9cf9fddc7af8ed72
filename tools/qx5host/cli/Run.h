// The tool as a whole: reads the command line, the updates, replays them through the
// plug-in and writes every report the options ask for.
#pragma once

#include <string>
#include <vector>

namespace qx5host {

// The exit status of the tool for its arguments, the program's own name first.
int Run(const std::vector<std::string>& args);

}  // namespace qx5host
