// The running program's own facts on Windows. Text crosses the system's W functions as
// UTF-16 and this layer's interface as UTF-8.
#include "platform/platform.h"
#include "platform/program.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <windows.h>

namespace zqn {
namespace platform {

namespace {

std::wstring Wide(const std::string& utf8) {
  std::u16string s = Utf8ToUtf16(utf8);
  return std::wstring(s.begin(), s.end());
}

std::string Narrow(const wchar_t* s, size_t n) {
  return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(s), n));
}

bool IsConsole(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

std::string ExecutablePath() {
  // The path may be longer than MAX_PATH: grow the buffer until it fits.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return Narrow(buf.data(), n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool StdErrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StdOutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool GetEnvironmentValue(const std::string& name, std::string* value) {
  const std::wstring n = Wide(name);
  DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> buf(size);
  DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  if (got >= size) return false;
  *value = Narrow(buf.data(), got);
  return true;
}

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  const std::wstring n = Wide(name), v = Wide(value);
  // The process block serves GetEnvironmentVariable; the C run-time keeps its own copy,
  // which getenv in a loaded library reads.
  if (!SetEnvironmentVariableW(n.c_str(), v.c_str())) return false;
  return _wputenv_s(n.c_str(), v.c_str()) == 0;
}

bool RunsAsSuperUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

const char* ModuleFileExtension() { return ".dll"; }

}  // namespace platform
}  // namespace zqn
