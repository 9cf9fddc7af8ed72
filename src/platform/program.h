// What a command-line program asks of the system about itself: its arguments, where its
// executable lies, whether its output goes to a terminal, its environment, and whether it
// runs with the system's highest rights. One implementation per system: program_posix.cpp and
// program_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace zqn {
namespace platform {

// The program's arguments as UTF-8 text, its own name first. On POSIX they are `argv` as
// the program received them. On Windows `argv` holds them in the 8-bit code page, which
// loses every character that page lacks (Cyrillic names under code page 1252, say): they
// are taken from the system's UTF-16 command line instead, split by the system's rules.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the UTF-8 text that the program writes to std::cout and std::cerr show right.
// On Windows a console takes bytes in its output code page (and the C run-time may
// convert them once more on the way), so where standard output or standard error is a
// console, that stream's text goes to it as UTF-16 (WriteConsoleW), whatever the page;
// output to a file or a pipe keeps the UTF-8 bytes unchanged. On POSIX nothing is done:
// a terminal takes the bytes as its locale says.
void UseUtf8Output();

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
