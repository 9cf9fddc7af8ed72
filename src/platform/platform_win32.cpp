// Windows implementation of the platform layer (files are in files_win32.cpp).
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/selfmodule.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32.h"

namespace zqn {
namespace platform {

using win32::Utf8;
using win32::Wide;

// ---- Text -------------------------------------------------------------------------

namespace {

std::string Convert(const std::string& s, UINT from, UINT to) {
  if (s.empty()) return s;
  int n = ::MultiByteToWideChar(from, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(from, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  // Characters the target lacks become its default character.
  int m = ::WideCharToMultiByte(to, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) return std::string();
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(to, 0, w.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

}  // namespace

AnsiString Utf8ToAnsi(const std::string& s) { return Convert(s, CP_UTF8, CP_ACP); }
std::string AnsiToUtf8(const AnsiString& s) { return Convert(s, CP_ACP, CP_UTF8); }
uint32_t AnsiCodePage() { return ::GetACP(); }

// ---- Time -------------------------------------------------------------------------

uint32_t GetTickCount() { return ::GetTickCount(); }

namespace {

TLocalTime LocalTimeOf(const SYSTEMTIME& st) {
  TLocalTime r;
  r.Year = st.wYear;
  r.Month = st.wMonth;
  r.Day = st.wDay;
  r.Hour = st.wHour;
  r.Minute = st.wMinute;
  r.Second = st.wSecond;
  r.Milli = st.wMilliseconds;
  r.DayOfWeek = st.wDayOfWeek;
  return r;
}

}  // namespace

TLocalTime ToLocalTime(int64_t unixSeconds, int milli) {
  FILETIME ft = win32::FileTimeOf(static_cast<double>(unixSeconds));
  SYSTEMTIME utc, local;
  if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return TLocalTime{1970, 1, 1, 0, 0, 0, milli, 4};
  }
  TLocalTime r = LocalTimeOf(local);
  r.Milli = milli;
  return r;
}

int64_t FromLocalTime(const TLocalTime& t) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(t.Year);
  local.wMonth = static_cast<WORD>(t.Month);
  local.wDay = static_cast<WORD>(t.Day);
  local.wHour = static_cast<WORD>(t.Hour);
  local.wMinute = static_cast<WORD>(t.Minute);
  local.wSecond = static_cast<WORD>(t.Second);
  SYSTEMTIME utc;
  FILETIME ft;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &ft)) return 0;
  double s = win32::UnixTimeOf(ft);
  return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

double UnixNow() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return win32::UnixTimeOf(ft);
}

TLocalTime Now() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return LocalTimeOf(st);
}

// ---- The system --------------------------------------------------------------------

int GetLastSystemError() { return static_cast<int>(::GetLastError()); }
void SetLastSystemError(int code) { ::SetLastError(static_cast<DWORD>(code)); }

std::string SystemErrorText(int code) {
  wchar_t* buf = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? Utf8(buf, n) : std::string();
  if (buf) ::LocalFree(buf);
  // The system's messages end in a period and a line break; the callers add their own.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "System error " + std::to_string(code);
  return text;
}

uint32_t ProcessId() { return ::GetCurrentProcessId(); }

TSystemVersion SystemVersion() {
  // GetVersionEx answers what the program's manifest claims; the kernel's own call tells
  // the truth.
  TSystemVersion v;
  v.Name = "Windows";
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion = ntdll ? reinterpret_cast<TRtlGetVersion>(
                                   reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion && rtlGetVersion(&info) == 0) {
    v.Major = info.dwMajorVersion;
    v.Minor = info.dwMinorVersion;
    v.Build = info.dwBuildNumber;
  }
  return v;
}

// ---- Modules ----------------------------------------------------------------------

static thread_local int tLoadErrorCode = 0;
static thread_local std::string tLoadErrorText;

std::string SystemModuleName(const std::string& nameOrPath) {
  // A bare name goes to the loader's search as it stands.
  if (nameOrPath.find_first_of("\\/:") == std::string::npos) return nameOrPath;
  // A path is made whole (a module is known to the system by its whole path), and one
  // beyond the classic length limit gets the prefix that lifts it.
  std::string full = ExpandFileName(nameOrPath);
  if (full.size() >= MAX_PATH && full.compare(0, 4, "\\\\?\\") != 0) {
    full = full.compare(0, 2, "\\\\") == 0 ? "\\\\?\\UNC\\" + full.substr(2) : "\\\\?\\" + full;
  }
  return full;
}

TModuleHandle LoadModule(const std::string& nameOrPath) {
  const std::string name = SystemModuleName(nameOrPath);
  HMODULE h = ::LoadLibraryW(Wide(name).c_str());
  if (!h) {
    const DWORD e = ::GetLastError();
    tLoadErrorCode = static_cast<int>(e);
    tLoadErrorText = name + ": " + SystemErrorText(static_cast<int>(e));
    ::SetLastError(e);
  }
  return reinterpret_cast<TModuleHandle>(h);
}

void* GetModuleProc(TModuleHandle m, const char* name) {
  if (!m) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m), name));
}

void FreeModule(TModuleHandle m) {
  if (m) ::FreeLibrary(static_cast<HMODULE>(m));
}

bool ModuleIsLoaded(const std::string& nameOrPath) {
  HMODULE h = nullptr;
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, Wide(SystemModuleName(nameOrPath)).c_str(),
                              &h) != 0;
}

int LastLoadErrorCode() { return tLoadErrorCode; }
std::string LastLoadErrorText() { return tLoadErrorText; }

std::string ModuleFileNameOf(const void* addressInModule) {
  HMODULE m = static_cast<HMODULE>(ModuleHandleOf(addressInModule));
  if (!m) return std::string();
  // The path may be longer than MAX_PATH: grow until it fits.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(m, &buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return Utf8(buf.data(), n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// ---- Resources --------------------------------------------------------------------

namespace {
// An address inside the module the platform layer is linked into, whose resources are
// the ones looked up.
void ResourceAnchor() {}
}  // namespace

TResource FindNamedResource(const std::string& name) {
  // A name beginning with '#' would be read as a resource number.
  if (name.empty() || name[0] == '#') return TResource{nullptr, 0};
  HMODULE m = static_cast<HMODULE>(ModuleHandleOf(reinterpret_cast<const void*>(&ResourceAnchor)));
  // The resource compiler keeps names in upper case (embed_files.cmake allows only ASCII
  // letters, digits and '_').
  std::wstring key = Wide(name);
  for (wchar_t& c : key)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  HRSRC r = m ? ::FindResourceW(m, key.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */) : nullptr;
  HGLOBAL g = r ? ::LoadResource(m, r) : nullptr;
  const void* data = g ? ::LockResource(g) : nullptr;
  if (!data) return TResource{nullptr, 0};
  return TResource{static_cast<const char*>(data), static_cast<size_t>(::SizeofResource(m, r))};
}

// ---- Memory blocks ----------------------------------------------------------------
// Blocks of the system's global memory. The library keeps its own table of the blocks it
// allocated: the system does not reliably refuse a handle that was freed already.

namespace {
struct TMemBlocks {
  std::mutex m;
  std::map<TMemHandle, size_t> sizes;
};
TMemBlocks& Blocks() {
  static TMemBlocks* b = new TMemBlocks;  // lives until the process ends
  return *b;
}
}  // namespace

TMemHandle MemBlockAlloc(size_t size) {
  HGLOBAL g = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size ? size : 1);
  if (!g) return 0;
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> lock(b.m);
  const TMemHandle h = static_cast<TMemHandle>(reinterpret_cast<uintptr_t>(g));
  b.sizes[h] = size;
  return h;
}

void* MemBlockLock(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> lock(b.m);
  if (b.sizes.find(h) == b.sizes.end()) return nullptr;
  return ::GlobalLock(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h)));
}

size_t MemBlockSize(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> lock(b.m);
  auto it = b.sizes.find(h);
  return it == b.sizes.end() ? 0 : it->second;
}

bool MemBlockFree(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> lock(b.m);
  auto it = b.sizes.find(h);
  if (it == b.sizes.end()) return false;
  b.sizes.erase(it);
  return ::GlobalFree(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(h))) == nullptr;
}

}  // namespace platform
}  // namespace zqn
