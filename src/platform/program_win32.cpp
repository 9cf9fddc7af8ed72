// The running program's own facts on Windows. Text crosses the system's W functions as
// UTF-16 and this layer's interface as UTF-8.
#include "platform/platform.h"
#include "platform/program.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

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

// The console's output code page before UseUtf8Output; 0 when it was not changed.
UINT gEarlierOutputCodePage = 0;

void RestoreOutputCodePage() {
  if (gEarlierOutputCodePage != 0) SetConsoleOutputCP(gEarlierOutputCodePage);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // Without the wide command line the 8-bit arguments are what there is.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

void UseUtf8Output() {
  if (gEarlierOutputCodePage != 0 || (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE))) return;
  const UINT earlier = GetConsoleOutputCP();
  if (earlier == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  // The console outlives the program: the shell that started it gets its page back.
  gEarlierOutputCodePage = earlier;
  atexit(RestoreOutputCodePage);
}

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
