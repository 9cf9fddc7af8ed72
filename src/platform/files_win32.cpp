// Windows implementation of the platform's files; see files.h. Every file is opened shared
// for reading, writing and deletion: a reader that holds a log open (an editor, a tail)
// stops neither the writer nor the rotation, which renames the open file.
#include "platform/files.h"

#include <vector>

#include "platform/win32.h"

namespace zqn {
namespace platform {

using win32::Utf8;
using win32::WidePath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The longest path the plain file calls take: MAX_PATH with its NUL, and 12 less for a
// folder (room for an 8.3 name inside it).
constexpr size_t kPlainPathMax = MAX_PATH - 12;

// A wide path as the file calls take it. A full path longer than the plain calls allow
// goes in the \\?\ form, which lifts the limit but is taken as it stands: no "." or ".."
// parts, no '/' (ExpandFileName and WidePath have seen to both).
std::wstring SystemPath(std::wstring w) {
  if (w.size() < kPlainPathMax || w.compare(0, 4, L"\\\\?\\") == 0 || w.compare(0, 4, L"\\\\.\\") == 0) return w;
  if (w.size() >= 3 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
  if (w.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + w.substr(2);
  return w;
}

std::wstring SystemPath(const std::string& path) { return SystemPath(WidePath(path)); }

}  // namespace

// ---- Path names ----------------------------------------------------------------------

std::string ExpandFileName(const std::string& name) {
  // An empty name is the current folder, as on POSIX.
  const std::wstring w = name.empty() ? std::wstring(L".") : WidePath(name);
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // On success n is the length without the terminator, so it is below the buffer size. When the
    // buffer is too small, n is the size needed including the terminator: 300 for a path of 299
    // characters, and the next round then fits.
    DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), &buf[0], nullptr);
    // On failure the caller gets the name back unchanged, which may still be relative.
    if (n == 0) return name;
    if (n < buf.size()) return Utf8(buf.data(), n);
    buf.resize(n + 1);
  }
}

// ---- The real file system ------------------------------------------------------------

namespace {

// The byte the writers of a file lock around each write: 2^62, past the end of any log
// and of what a reader reads.
constexpr DWORD kWriteLockHigh = 0x40000000;

class TWin32File : public TFile {
 public:
  explicit TWin32File(HANDLE h) : h_(h) {}
  ~TWin32File() override { ::CloseHandle(h_); }

  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    // Windows puts every write of an append-only handle at the end in one step; Wine
    // writes at the handle's own position, so two writers of one log could overwrite each
    // other there. A lock on a byte far past any log's end, taken by every writer of the
    // file in every process, makes the move to the end and the write one step on both.
    OVERLAPPED at{};
    at.OffsetHigh = kWriteLockHigh;
    const bool locked = ::LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    SeekEnd();
    const char* p = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      DWORD w = 0;
      if (!::WriteFile(h_, p + done, static_cast<DWORD>(count - done), &w, nullptr) || w == 0) break;
      done += static_cast<int32_t>(w);
    }
    if (locked) ::UnlockFileEx(h_, 0, 1, 0, &at);
    return done;
  }

  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    DWORD r = 0;
    // At the end of the file ReadFile succeeds with r = 0, so end and failure give the same
    // result; the last error tells them apart.
    if (!::ReadFile(h_, buffer, static_cast<DWORD>(count), &r, nullptr)) return 0;
    return static_cast<int32_t>(r);
  }

  int64_t Size() override {
    LARGE_INTEGER s;
    if (!::GetFileSizeEx(h_, &s)) return -1;
    return s.QuadPart;
  }

  bool SeekTo(int64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return ::SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) != 0;
  }

  bool SeekEnd() override {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return ::SetFilePointerEx(h_, zero, nullptr, FILE_END) != 0;
  }

 private:
  HANDLE h_;
};

// Appending without the right to write elsewhere makes the system put every write at the
// end of the file as it is then, in one step with the write: the writers of a log in other
// objects or processes never overwrite each other's bytes.
constexpr DWORD kReadAppend = GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

HANDLE OpenFile(const std::string& path, DWORD disposition) {
  HANDLE h = ::CreateFileW(SystemPath(path).c_str(), kReadAppend, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_ALWAYS reports an existing file through the last error even when it succeeds.
  if (h != INVALID_HANDLE_VALUE) ::SetLastError(ERROR_SUCCESS);
  return h;
}

bool IsDirectoryPath(const std::wstring& w) {
  const DWORD a = ::GetFileAttributesW(SystemPath(w).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class TWin32FileSystem : public IFileSystem {
 public:
  bool FindFile(const std::string& path, TFileInfo* info) override {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &a)) return false;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::SetLastError(ERROR_DIRECTORY);
      return false;
    }
    if (info) {
      info->Size = (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
      info->CreationTime = win32::UnixTimeOf(a.ftCreationTime);
      info->LastWriteTime = win32::UnixTimeOf(a.ftLastWriteTime);
    }
    return true;
  }

  TFilePtr CreateShared(const std::string& path) override {
    HANDLE h = OpenFile(path, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return TFilePtr(new TWin32File(h));
  }

  TFilePtr OpenShared(const std::string& path) override {
    HANDLE h = OpenFile(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // From here on f owns the handle, so the early return below closes it.
    TFilePtr f(new TWin32File(h));
    if (!f->SeekEnd()) return nullptr;
    return f;
  }

  bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite) override {
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const FILETIME c = win32::FileTimeOf(creation), a = win32::FileTimeOf(lastAccess),
                   w = win32::FileTimeOf(lastWrite);
    const BOOL ok = ::SetFileTime(h, &c, &a, &w);
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    ::SetLastError(e);
    return ok != 0;
  }

  bool DeleteFile(const std::string& path) override { return ::DeleteFileW(SystemPath(path).c_str()) != 0; }

  bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override {
    return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0) !=
           0;
  }

  bool CanMove(const std::string& path) override {
    // Asking for the right to delete fails with a sharing violation while another handle
    // holds the file without shared deletion; the handle is let go at once.
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
  }

  bool ForceDirectories(const std::string& dir) override {
    std::wstring d = WidePath(dir);
    while (d.size() > 1 && d.back() == L'\\' && d[d.size() - 2] != L':') d.pop_back();
    if (d.empty()) return false;
    if (IsDirectoryPath(d)) return true;
    // Up the chain until a folder exists; a drive's root or a share that exists ends it.
    const size_t p = d.find_last_of(L'\\');
    if (p != std::wstring::npos && p > 0 && !ForceDirectories(Utf8(d.data(), p))) return false;
    if (::CreateDirectoryW(SystemPath(d).c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS && IsDirectoryPath(d);
  }

  std::vector<TDirEntry> ListMatching(const std::string& mask) override {
    // The system's own wildcards also match the short 8.3 names ("*.log" finds "a.log1"):
    // list everything and match the long names by the platform's rules.
    std::vector<TDirEntry> out;
    const std::string dir = ExtractFilePath(mask);
    const std::string pattern = ExtractFileName(mask);
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileExW(SystemPath(dir + "*").c_str(), FindExInfoStandard, &fd, FindExSearchNameMatch, nullptr,
                                  0);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      const std::string n = Utf8(fd.cFileName, wcslen(fd.cFileName));
      if (n == "." || n == ".." || !MatchesMask(n, pattern)) continue;
      TDirEntry e;
      e.Name = n;
      e.IsDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      out.push_back(e);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return out;
  }
};

}  // namespace

// A static object, not one on the heap: it holds no state, and an unload of the library
// leaves nothing of it behind.
IFileSystem& RealFileSystem() {
  static TWin32FileSystem fs;
  return fs;
}

}  // namespace platform
}  // namespace zqn
