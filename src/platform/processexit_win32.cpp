// The file of the end of the process on Windows (see processexit.h). CreateFileW turns its
// path into the system's object name on the process heap; the system's own open takes the
// object name as it stands, made here beforehand, and allocates nothing in the process.
#include <winternl.h>

#include "platform/processexit.h"
#include "platform/win32.h"

namespace zqn {
namespace platform {

namespace {

using TNtCreateFile = LONG(NTAPI*)(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                   IO_STATUS_BLOCK* status, LARGE_INTEGER* allocation, ULONG fileAttributes,
                                   ULONG share, ULONG disposition, ULONG options, void* ea, ULONG eaLength);

// Dispositions and options of the system's open.
constexpr ULONG kOpen = 1;
constexpr ULONG kOpenIf = 3;
constexpr ULONG kSynchronousNonAlert = 0x20;
constexpr ULONG kNonDirectory = 0x40;

// Looked up when the first such file is made, long before the end.
TNtCreateFile SystemOpen() {
  static const TNtCreateFile open = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<TNtCreateFile>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtCreateFile")))
                 : nullptr;
  }();
  return open;
}

// Opens the file by its object name for appending only (every write goes to the end,
// wherever another opener left it), shared with every other opener.
bool OpenForAppending(TNtCreateFile open, const std::u16string& name, ULONG disposition, HANDLE* h) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name.c_str()));
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  IO_STATUS_BLOCK status{};
  return open(h, FILE_APPEND_DATA | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
              kSynchronousNonAlert | kNonDirectory, nullptr, 0) >= 0;
}

bool WriteAll(HANDLE h, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD w = 0;
    const DWORD piece = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
    if (!::WriteFile(h, p, piece, &w, nullptr) || w == 0) break;
    p += w;
    n -= w;
  }
  return n == 0;
}

bool StartsWith(const std::wstring& w, const wchar_t* prefix) { return w.compare(0, wcslen(prefix), prefix) == 0; }

}  // namespace

TEndOfProcessFile::TEndOfProcessFile(const std::string& path) {
  if (!SystemOpen()) return;
  const std::wstring w = win32::WidePath(path);
  std::wstring name;
  if (StartsWith(w, L"\\\\?\\") || StartsWith(w, L"\\\\.\\")) {
    name = L"\\??\\" + w.substr(4);
  } else if (StartsWith(w, L"\\\\")) {
    name = L"\\??\\UNC\\" + w.substr(2);
  } else if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') {
    name = L"\\??\\" + w;
  } else {
    return;  // not a full path: left without a file
  }
  // The object name's length is counted in bytes in 16 bits.
  if (name.size() * sizeof(wchar_t) > 0xFFFC) return;
  name_.assign(name.begin(), name.end());
}

void TEndOfProcessFile::HoldOpen() noexcept {
  if (name_.empty() || held_.load()) return;
  const TNtCreateFile open = SystemOpen();
  HANDLE h = nullptr;
  if (!open || !OpenForAppending(open, name_, kOpen, &h)) return;
  // The first write through a handle is what fetches the file's state for it; a write of
  // nothing does so now, while every thread lives.
  DWORD w = 0;
  ::WriteFile(h, "", 0, &w, nullptr);
  held_.store(h);
}

bool TEndOfProcessFile::LetGo() noexcept {
  HANDLE h = held_.exchange(nullptr);
  return h && ::CloseHandle(h);
}

bool TEndOfProcessFile::Append(const void* data, size_t n) const noexcept {
  if (HANDLE h = held_.load()) return WriteAll(h, data, n);
  const TNtCreateFile open = SystemOpen();
  if (name_.empty() || !open) return false;
  HANDLE h = nullptr;
  if (!OpenForAppending(open, name_, kOpenIf, &h)) return false;
  const bool written = WriteAll(h, data, n);
  ::CloseHandle(h);
  return written;
}

}  // namespace platform
}  // namespace zqn
