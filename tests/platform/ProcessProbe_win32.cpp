// Process facts on Windows; see ProcessProbe.h.
#include "platform/ProcessProbe.h"
#include "platform/platform.h"

#include <stdlib.h>
#include <winsock2.h>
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

TLoopbackListener::TLoopbackListener() : socket_(static_cast<std::intptr_t>(INVALID_SOCKET)) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = static_cast<std::intptr_t>(s);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::listen(s, 4) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

TLoopbackListener::~TLoopbackListener() {
  if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

bool TLoopbackListener::ConnectOnce() {
  SOCKET c = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (c == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port_));
  const bool ok = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  closesocket(c);
  return ok;
}

bool TLoopbackListener::Connected(int waitMs) {
  WSAPOLLFD p{static_cast<SOCKET>(socket_), POLLRDNORM, 0};
  return WSAPoll(&p, 1, waitMs) > 0;
}

}  // namespace testprobe
}  // namespace zqn
