// What the Windows implementation files of the platform layer share: windows.h, included
// after the project's headers, with the macros that collide with the layer's own names
// taken back, and the UTF-8 to UTF-16 step every "W" call needs.
#pragma once

#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef FreeModule
#undef DeleteFile

#include <string>

namespace zqn {
namespace platform {
namespace win32 {

// A UTF-8 text as the system's wide-character calls take it.
inline std::wstring Wide(const std::string& s) {
  std::u16string w = Utf8ToUtf16(s);
  return std::wstring(w.begin(), w.end());
}

inline std::string Utf8(const wchar_t* s, size_t n) {
  return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(s), n));
}

// A path for the system's file calls: forward slashes become backslashes.
inline std::wstring WidePath(const std::string& path) {
  std::wstring w = Wide(path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

// Seconds since 1970-01-01 UTC <-> the system's 100-ns ticks since 1601-01-01 UTC.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

inline double UnixTimeOf(const FILETIME& ft) {
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<double>(ticks - kUnixEpochTicks) / 1e7;
}

inline FILETIME FileTimeOf(double unixSeconds) {
  int64_t ticks = static_cast<int64_t>(unixSeconds * 1e7 + (unixSeconds < 0 ? -0.5 : 0.5)) + kUnixEpochTicks;
  if (ticks < 0) ticks = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

}  // namespace win32
}  // namespace platform
}  // namespace zqn
