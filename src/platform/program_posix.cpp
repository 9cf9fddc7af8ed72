// The running program's own facts on POSIX systems.
#include "platform/program.h"

#include <unistd.h>

#include <climits>

namespace zqn {
namespace platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace platform
}  // namespace zqn
