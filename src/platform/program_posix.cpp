// The running program's own facts on POSIX systems.
#include "platform/program.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>

namespace zqn {
namespace platform {

// Answers straight from the C library and the kernel, keeping no state of its own; text passes
// through as raw bytes, with no conversion.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Output() {}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string below takes its length from n.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StdOutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool GetEnvironmentValue(const std::string& name, std::string* value) {
  const char* v = getenv(name.c_str());
  // An unset variable leaves *value untouched; one set to empty text still gives true.
  if (!v) return false;
  *value = v;
  return true;
}

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool RunsAsSuperUser() { return geteuid() == 0; }

const char* ModuleFileExtension() { return ".so"; }

}  // namespace platform
}  // namespace zqn
