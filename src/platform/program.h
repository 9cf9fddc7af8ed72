// What a command-line program asks of the system about itself: where its executable
// lies, whether its output goes to a terminal, its environment, and whether it runs with
// the system's highest rights. One implementation per system: program_posix.cpp and
// program_win32.cpp.
#pragma once

#include <string>

namespace zqn {
namespace platform {

// Full path of the running program's executable; empty when the system cannot tell.
std::string ExecutablePath();
// True when standard error (standard output) is a terminal.
bool StdErrIsTerminal();
bool StdOutIsTerminal();

// The value of an environment variable of this process; false when it is not set. Names
// and values are UTF-8.
bool GetEnvironmentValue(const std::string& name, std::string* value);
// Sets the variable for this process and for the libraries it loads afterwards (also
// those that read it with getenv); false when the system refuses.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

// True when the process runs as the superuser (root) or, on Windows, elevated.
bool RunsAsSuperUser();

// The file name ending of a loadable module on this system: ".so" or ".dll".
const char* ModuleFileExtension();

}  // namespace platform
}  // namespace zqn
