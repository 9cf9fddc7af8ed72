// The running program's own facts on Windows. Text crosses the system's W functions as
// UTF-16 and this layer's interface as UTF-8.
#include "platform/platform.h"
#include "platform/program.h"

#include <stdlib.h>

#include <cstring>
#include <iostream>
#include <streambuf>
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

// A stream's text for a console: UTF-8 in, UTF-16 out through WriteConsoleW. A character
// cut at the end of what is written waits in the buffer for the rest of its bytes.
class TConsoleBuf final : public std::streambuf {
 public:
  explicit TConsoleBuf(HANDLE console) : console_(console) { setp(buf_, buf_ + sizeof(buf_)); }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush() || pptr() == epptr()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  // The bytes up to the last whole character.
  static size_t WholeCharacters(const char* s, size_t n) {
    size_t lead = n;
    while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return n;
    const unsigned char c = static_cast<unsigned char>(s[lead - 1]);
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return n - (lead - 1) < length ? lead - 1 : n;
  }

  bool Flush() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    const size_t whole = WholeCharacters(buf_, n);
    const std::u16string text = Utf8ToUtf16(std::string(buf_, whole));
    const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
    size_t left = text.size();
    while (left > 0) {
      DWORD done = 0;
      const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(console_, p, chunk, &done, nullptr) || done == 0) return false;
      p += done;
      left -= done;
    }
    std::memmove(buf_, buf_ + whole, n - whole);
    setp(buf_, buf_ + sizeof(buf_));
    pbump(static_cast<int>(n - whole));
    return true;
  }

  HANDLE console_;
  char buf_[4096];
};

void ToConsole(DWORD which, std::ostream& stream) {
  if (!IsConsole(which)) return;
  stream.flush();
  // Never freed: the streams write into it until the very end of the program.
  stream.rdbuf(new TConsoleBuf(GetStdHandle(which)));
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
  static bool done = false;
  if (done) return;
  done = true;
  ToConsole(STD_OUTPUT_HANDLE, std::cout);
  ToConsole(STD_ERROR_HANDLE, std::cerr);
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
