// The portable part of the platform's files: path names by the system's separators, the
// wildcard rules, and the file system that new users take.
#include "platform/files.h"

#include <mutex>

#include "platform/platform.h"

namespace zqn {
namespace platform {

namespace {

// File names compare without regard to (ASCII) case where the system's do.
inline bool SameNameChar(char a, char b) { return kCaseSensitiveNames ? a == b : LowerAZ(a) == LowerAZ(b); }

}  // namespace

// ---- Path names ----------------------------------------------------------------------

std::string ExtractFilePath(const std::string& name) {
  size_t p = name.find_last_of(kFolderDelimiters);
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& name) {
  size_t p = name.find_last_of(kFolderDelimiters);
  return p == std::string::npos ? name : name.substr(p + 1);
}

static size_t ExtPos(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of(kFolderDelimiters);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

std::string ExtractFileExt(const std::string& name) {
  size_t p = ExtPos(name);
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  size_t p = ExtPos(name);
  return (p == std::string::npos ? name : name.substr(0, p)) + ext;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  // Iterative matching with one back-tracking point for the last '*'.
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || SameNameChar(mask[m], name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// ---- The file system new users take ----------------------------------------------------

namespace {

std::mutex gFsLock;
std::shared_ptr<IFileSystem>* gCurrent = nullptr;  // nullptr: the real one

// Owns nothing and allocates nothing (the real file system is a static object of its
// own), so that an unload of the library leaves nothing of it behind.
std::shared_ptr<IFileSystem> RealShared() { return std::shared_ptr<IFileSystem>(std::shared_ptr<IFileSystem>(), &RealFileSystem()); }

}  // namespace

std::shared_ptr<IFileSystem> CurrentFileSystem() {
  std::lock_guard<std::mutex> g(gFsLock);
  return gCurrent ? *gCurrent : RealShared();
}

void SetFileSystem(std::shared_ptr<IFileSystem> fs) {
  std::lock_guard<std::mutex> g(gFsLock);
  delete gCurrent;
  gCurrent = fs ? new std::shared_ptr<IFileSystem>(std::move(fs)) : nullptr;
}

}  // namespace platform
}  // namespace zqn
