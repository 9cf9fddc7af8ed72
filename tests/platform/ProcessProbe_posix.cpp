// Process facts from /proc; see ProcessProbe.h.
#include "platform/ProcessProbe.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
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

TLoopbackListener::TLoopbackListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (socket_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const int fd = static_cast<int>(socket_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::listen(fd, 4) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

TLoopbackListener::~TLoopbackListener() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

bool TLoopbackListener::ConnectOnce() {
  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  if (c < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  const bool ok = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(c);
  return ok;
}

bool TLoopbackListener::Connected(int waitMs) {
  pollfd p{static_cast<int>(socket_), POLLIN, 0};
  return ::poll(&p, 1, waitMs) > 0;
}

}  // namespace testprobe
}  // namespace zqn
