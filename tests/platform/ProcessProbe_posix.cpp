// Process facts from /proc; see ProcessProbe.h.
#include "platform/ProcessProbe.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

namespace zqn {
namespace testprobe {

int ProcessThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
  if (d) closedir(d);
  return n;
}

bool FileHeldOpen(const std::string& path) {
  bool open = false;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = d ? readdir(d) : nullptr) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) open = true;
  }
  if (d) closedir(d);
  return open;
}

void SetVariable(const std::string& name, const char* value) {
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

}  // namespace testprobe
}  // namespace zqn
