// The error library's file calls on Windows; see errfiles.h. Opened shared for reading,
// writing and deletion, so that a reader of the error log never stops its replacement.
#include "platform/errfiles.h"

#include "platform/win32.h"

namespace zqn {
namespace platform {

bool ErrFileAppend(const std::string& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    if (!::WriteFile(h, p, chunk, &n, nullptr) || n == 0) { ok = false; break; }
    p += n;
    left -= n;
  }
  ::CloseHandle(h);
  return ok;
}

int64_t ErrFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!::GetFileAttributesExW(win32::WidePath(path).c_str(), GetFileExInfoStandard, &a) ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return -1;
  }
  return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

bool ErrFileReplace(const std::string& from, const std::string& to) {
  return ::MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace platform
}  // namespace zqn
