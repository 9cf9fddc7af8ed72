// POSIX implementation of the platform's files; see files.h.
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace zqn {
namespace platform {

// ---- Path names ----------------------------------------------------------------------

std::string ExpandFileName(const std::string& name) {
  std::string full;
  if (!name.empty() && name[0] == PathDelim) {
    full = name;
  } else {
    std::string cwd;
    std::vector<char> buf(PATH_MAX);
    // ERANGE means that the current folder's name does not fit, so the buffer doubles and the call
    // is repeated; no other error is retried.
    while (!getcwd(buf.data(), buf.size())) {
      if (errno != ERANGE) break;
      buf.resize(buf.size() * 2);
    }
    cwd = buf.data();
    full = cwd + PathDelim + name;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Splits at each separator and uses parts as a stack: "/a/./b/../c" pushes a and b, drops b at
  // "..", pushes c and gives "/a/c". Doubled separators yield empty parts, which are skipped.
  while (i <= full.size()) {
    size_t j = full.find(PathDelim, i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      // At the root there is nothing left to drop, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += PathDelim + p;
  // When no part is left the path is the root itself, not an empty string.
  if (out.empty()) out = std::string(1, PathDelim);
  // A name that ends in a separator names a folder; keep that.
  if (!name.empty() && name.back() == PathDelim && out.back() != PathDelim) out += PathDelim;
  return out;
}

// ---- The real file system ------------------------------------------------------------

namespace {

// Owns the descriptor it is given: the destructor closes it, so nobody else may close it.
class TPosixFile : public TFile {
 public:
  explicit TPosixFile(int fd) : fd_(fd) {}
  ~TPosixFile() override { ::close(fd_); }

  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    const char* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    // The system may take fewer bytes than asked, so the rest is offered again. A failure after
    // the first bytes returns the count so far; only a result equal to count means that everything
    // was written.
    while (done < count) {
      ssize_t w = ::write(fd_, p + done, static_cast<size_t>(count - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<int32_t>(w);
    }
    return done;
  }

  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    ssize_t r;
    // Only an interrupted call is repeated. A short read is returned as it is, so fewer bytes than
    // count need not mean the end of the file.
    do {
      r = ::read(fd_, buffer, static_cast<size_t>(count));
    } while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : static_cast<int32_t>(r);
  }

  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool SeekTo(int64_t position) override { return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0; }
  bool SeekEnd() override { return ::lseek(fd_, 0, SEEK_END) >= 0; }

 private:
  int fd_;
};

double StampOf(const struct timespec& ts) { return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9; }

// Splits seconds into a whole part rounded down and a fraction that is never negative, as timespec
// needs for times before 1970: -0.25 truncates to 0, is lowered to -1, and leaves 750000000 ns.
struct timespec TimespecOf(double t) {
  struct timespec ts;
  double whole = t < 0 ? -static_cast<double>(static_cast<int64_t>(-t)) : static_cast<double>(static_cast<int64_t>(t));
  if (whole > t) whole -= 1;
  ts.tv_sec = static_cast<time_t>(whole);
  long ns = static_cast<long>((t - whole) * 1e9);
  // Rounding can reach a full second: for t = -1e-20 the difference t - whole is exactly 1.0.
  // utimensat rejects 1000000000 ns, hence the limits.
  ts.tv_nsec = ns < 0 ? 0 : (ns > 999999999 ? 999999999 : ns);
  return ts;
}

class TPosixFileSystem : public IFileSystem {
 public:
  bool FindFile(const std::string& path, TFileInfo* info) override {
#ifdef STATX_BTIME
    struct statx sx;
    // statx is tried first because stat's result has no birth time.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
      // The call itself succeeded, so errno is set here to give the caller a reason for the false
      // result.
      if (S_ISDIR(sx.stx_mode)) { errno = EISDIR; return false; }
      if (info) {
        info->Size = static_cast<int64_t>(sx.stx_size);
        info->LastWriteTime = static_cast<double>(sx.stx_mtime.tv_sec) + sx.stx_mtime.tv_nsec / 1e9;
        // The returned mask tells whether the file system supplied a birth time; without that bit
        // stx_btime means nothing.
        info->CreationTime = (sx.stx_mask & STATX_BTIME)
                                 ? static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9
                                 : info->LastWriteTime;
      }
      return true;
    }
    // Only a kernel without statx goes on to stat; any other error, such as a missing file, is
    // final and stays in errno.
    if (errno != ENOSYS) return false;
#endif
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) { errno = EISDIR; return false; }
    if (info) {
      info->Size = static_cast<int64_t>(st.st_size);
      info->LastWriteTime = StampOf(st.st_mtim);
      info->CreationTime = info->LastWriteTime;
    }
    return true;
  }

  // Every write appends at the end of the file as it is at that moment, in one step with
  // the write: the writers of a log in other objects or processes never overwrite each
  // other's bytes.
  TFilePtr CreateShared(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return TFilePtr(new TPosixFile(fd));
  }

  TFilePtr OpenShared(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::lseek(fd, 0, SEEK_END) < 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return nullptr;
    }
    return TFilePtr(new TPosixFile(fd));
  }

  bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite) override {
    // utimensat expects the access time first and the modification time second. It has no place
    // for a creation time, so that argument has no effect here.
    struct timespec ts[2] = {TimespecOf(lastAccess), TimespecOf(lastWrite)};
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
  }

  bool DeleteFile(const std::string& path) override {
    struct stat st;
    // lstat looks at the link itself: a link to a folder is not refused here, and unlink then
    // removes the link, not the folder.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) { errno = EISDIR; return false; }
    return ::unlink(path.c_str()) == 0;
  }

  bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override {
    if (replaceExisting) return ::rename(from.c_str(), to.c_str()) == 0;
#ifdef RENAME_NOREPLACE
    // The kernel checks and moves in one step, so a target that appears at the last moment is not
    // overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the flag or the call is not supported; others, such as EEXIST,
    // are the real answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the no-replace move: check, then move (not atomic).
    struct stat st;
    // lstat also finds a link whose target is missing, which rename would otherwise replace.
    if (::lstat(to.c_str(), &st) == 0) { errno = EEXIST; return false; }
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool CanMove(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  bool ForceDirectories(const std::string& dir) override {
    std::string d = dir;
    while (d.size() > 1 && d.back() == PathDelim) d.pop_back();
    if (d.empty()) return false;
    struct stat st;
    // An existing path settles the result at once: true for a folder, false for a file in its
    // place.
    if (::stat(d.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t p = d.find_last_of(PathDelim);
    // Parents come first: for "/a/b/c" the calls go up to the first folder that exists, and each
    // level is created on the way back. With p at 0 the parent is the root, which needs no
    // creating.
    if (p != std::string::npos && p > 0 && !ForceDirectories(d.substr(0, p))) return false;
    if (::mkdir(d.c_str(), 0777) == 0) return true;
    // Another thread or process may have created the folder between stat and mkdir; that counts as
    // success if it is a folder.
    return errno == EEXIST && ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::vector<TDirEntry> ListMatching(const std::string& mask) override {
    std::vector<TDirEntry> out;
    std::string dir = ExtractFilePath(mask);
    std::string pattern = ExtractFileName(mask);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || !MatchesMask(n, pattern)) continue;
      TDirEntry entry;
      entry.Name = n;
      // The entry's type usually saves a stat. Some file systems report DT_UNKNOWN, and a link
      // must be followed to learn whether it leads to a folder; a broken link counts as no folder.
      // dir is empty or ends in its separator, so dir + n is a usable path.
      if (e->d_type == DT_DIR) {
        entry.IsDirectory = true;
      } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat st;
        entry.IsDirectory = ::stat((dir + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      out.push_back(entry);
    }
    ::closedir(d);
    return out;
  }
};

}  // namespace

// A static object, not one on the heap: it holds no state, and an unload of the library
// leaves nothing of it behind.
IFileSystem& RealFileSystem() {
  static TPosixFileSystem fs;
  return fs;
}

}  // namespace platform
}  // namespace zqn
