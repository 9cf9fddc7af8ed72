// The error library's file calls on POSIX; see errfiles.h.
#include "platform/errfiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zqn {
namespace platform {

bool ErrFileAppend(const std::string& path, const std::string& bytes) {
  // O_APPEND puts each write at the end as it is at that moment, so bytes another writer added
  // meanwhile are not overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  // A partial write moves p and left on and goes round again. Empty bytes skip the loop: the file
  // is still created and the result is true.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = false; break; }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

int64_t ErrFileSize(const std::string& path) {
  struct stat st;
  // stat follows links; a folder or other non-regular file also gives -1.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ErrFileReplace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform
}  // namespace zqn
