// What a command-line program asks of the system about itself: where its executable
// lies and whether its standard error goes to a terminal.
#pragma once

#include <string>

namespace zqn {
namespace platform {

// Full path of the running program's executable; empty when the system cannot tell.
std::string ExecutablePath();
// True when standard error is a terminal (progress lines are shown only then).
bool StdErrIsTerminal();

}  // namespace platform
}  // namespace zqn
