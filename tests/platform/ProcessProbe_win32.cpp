// Process facts on Windows; see ProcessProbe.h.
#include "platform/ProcessProbe.h"
#include "platform/platform.h"

#include <stdlib.h>
#include <wchar.h>
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

namespace zqn {
namespace testprobe {

// These probes let tests see from outside what the process did: how many threads it has, whether a
// file is still held, what a child program printed and whether a loopback connection arrived.
// RunProgram is the longest path: it quotes the arguments into one command line, builds an
// environment block, sends the child's output to two temporary files, waits, then reads and
// deletes them. The listener takes a port in its constructor, and ConnectOnce and Connected work
// on that same port and socket. Failures come back as return values, not exceptions.
int ProcessThreadCount() {
  // A thread snapshot covers the whole system whatever process id is passed, so the loop has to
  // pick out this process's threads by owner.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int n = 0;
  THREADENTRY32 t;
  // Thread32First fails unless dwSize is set beforehand.
  t.dwSize = sizeof t;
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t)) n += t.th32OwnerProcessID == self;
  CloseHandle(snap);
  return n;
}

// No handle of this process can be listed by name; but while any handle holds the file,
// an open that shares nothing is refused.
bool FileHeldOpen(const std::string& path) {
  const std::u16string w = platform::Utf8ToUtf16(path);
  // Share mode 0 makes this open conflict with a handle that already has access to the file. If it
  // succeeds, nobody held the file, and the probe's own handle is closed at once.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(w.c_str()), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  // Only a sharing violation counts as held; a missing file or a denied access also fails to open
  // but answers false.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void SetVariable(const std::string& name, const char* value) {
  // The process block serves the system's calls, the C runtime's copy serves getenv.
  SetEnvironmentVariableA(name.c_str(), value && *value ? value : nullptr);
  // _putenv_s removes a variable when given an empty value, so null and "" both delete the name,
  // matching the null passed to the system call above.
  _putenv_s(name.c_str(), value ? value : "");
}

namespace {

// wchar_t is 16 bits on Windows, so the UTF-16 units are copied one for one and surrogate pairs
// stay intact.
std::wstring Wide(const std::string& s) {
  const std::u16string w = platform::Utf8ToUtf16(s);
  return std::wstring(w.begin(), w.end());
}

// One argument of a command line as the C runtime's parser reads it back.
std::wstring QuoteArgument(const std::wstring& a) {
  // An empty argument must still be quoted, or it would vanish from the command line. Backslashes
  // alone need no quoting, since the parser treats them specially only before a quote.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote; before other
    // characters they stay as they are. With none pending, a quote gets 0 * 2 + 1 = 1 backslash.
    q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');
  return q + L"\"";
}

HANDLE InheritableFile(const std::wstring& name, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

std::string TakeFile(const std::wstring& name) {
  std::string s;
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char buf[65536];
    // At the end of the file ReadFile succeeds with zero bytes, so the loop needs the n > 0 test
    // to stop.
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
  }
  DeleteFileW(name.c_str());
  return s;
}

}  // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd) {
  TProgramRun r;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  // The process id separates concurrent test programs, and the interlocked counter separates calls
  // within one, so no two runs share output files.
  static LONG counter = 0;
  const std::wstring base = std::wstring(tmp) + L"zqn_run_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(InterlockedIncrement(&counter));
  const std::wstring outName = base + L".out", errName = base + L".err";
  HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = InheritableFile(outName, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(errName, GENERIC_WRITE, CREATE_ALWAYS);

  std::wstring cmd = QuoteArgument(Wide(program));
  for (const std::string& a : args) cmd += L" " + QuoteArgument(Wide(a));
  // This process's environment with the added variables in place of those of their name.
  std::wstring block;
  for (const std::string& e : env) block += Wide(e) + L'\0';
  if (wchar_t* own = GetEnvironmentStringsW()) {
    // The system's block is a run of null-terminated strings closed by an empty one; each step
    // skips a string and its terminator.
    for (const wchar_t* p = own; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      bool replaced = false;
      for (const std::string& added : env) {
        // The '=' is kept in the compared prefix, so adding AB=1 replaces AB=0 but leaves ABC=0
        // alone. The comparison ignores case, as Windows does for variable names.
        const std::wstring name = Wide(added.substr(0, added.find('=') + 1));
        replaced |= _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0;
      }
      if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  // This extra null after the last entry's own terminator marks the end of the block.
  block += L'\0';

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring folder = Wide(cwd);
  // CreateProcessW may write into the command line, hence the mutable buffer. If an output file
  // could not be made, nothing is started and Status keeps its initial value.
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                     folder.empty() ? nullptr : folder.c_str(), &si,
                     &pi)) {
    // The wait has no limit. Output goes to files and not pipes, so a child that prints a lot
    // cannot block on a full pipe while nobody reads.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    // Codes above the int range turn negative: 0xC0000005 is reported as -1073741819.
    if (GetExitCodeProcess(pi.hProcess, &code)) r.Status = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  r.Out = TakeFile(outName);
  r.Err = TakeFile(errName);
  return r;
}

// Starts nothing and reports kNotInterruptible, which the calling test takes as its cue to skip.
TProgramRun InterruptProgram(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                             size_t) {
  TProgramRun r;
  r.Status = kNotInterruptible;
  return r;
}

// The socket is marked invalid first, so that an early return leaves nothing for the destructor to
// close.
TLoopbackListener::TLoopbackListener() : socket_(static_cast<std::intptr_t>(INVALID_SOCKET)) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = static_cast<std::intptr_t>(s);
  if (s == INVALID_SOCKET) return;
  // The zeroed port asks the system for a free one, and getsockname then tells which it chose.
  // port_ is set only once bind, getsockname and listen have all succeeded.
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

// The system completes the connection from the listen queue, so connect succeeds although nothing
// calls accept.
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
  // A listening socket polls as readable while a connection waits to be accepted. Nothing here
  // accepts, so the connection is not used up by asking.
  WSAPOLLFD p{static_cast<SOCKET>(socket_), POLLRDNORM, 0};
  return WSAPoll(&p, 1, waitMs) > 0;
}

}  // namespace testprobe
}  // namespace zqn
