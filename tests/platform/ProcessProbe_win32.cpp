// Process facts on Windows; see ProcessProbe.h.
#include "platform/ProcessProbe.h"
#include "platform/platform.h"

#include <stdlib.h>
#include <windows.h>
#include <tlhelp32.h>

namespace zqn {
namespace testprobe {

int ProcessThreadCount() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int n = 0;
  THREADENTRY32 t;
  t.dwSize = sizeof t;
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t)) n += t.th32OwnerProcessID == self;
  CloseHandle(snap);
  return n;
}

// No handle of this process can be listed by name; but while any handle holds the file,
// an open that shares nothing is refused.
bool FileHeldOpen(const std::string& path) {
  const std::u16string w = platform::Utf8ToUtf16(path);
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(w.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void SetVariable(const std::string& name, const char* value) {
  // The process block serves the system's calls, the C runtime's copy serves getenv.
  SetEnvironmentVariableA(name.c_str(), value && *value ? value : nullptr);
  _putenv_s(name.c_str(), value ? value : "");
}

}  // namespace testprobe
}  // namespace zqn
