// The file of the end of the process on POSIX (see processexit.h): the plain calls allocate
// nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processexit.h"

namespace zqn {
namespace platform {

TEndOfProcessFile::TEndOfProcessFile(const std::string& path) : name_(path) {}

// The writer threads still run when the process ends here: nothing is held for it.
void TEndOfProcessFile::HoldOpen() noexcept {}
bool TEndOfProcessFile::LetGo() noexcept { return false; }

bool TEndOfProcessFile::Append(const void* data, size_t n) const noexcept {
  if (name_.empty()) return false;
  const int fd = ::open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    n -= static_cast<size_t>(w);
  }
  ::close(fd);
  return n == 0;
}

}  // namespace platform
}  // namespace zqn
