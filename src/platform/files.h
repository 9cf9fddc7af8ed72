// Files of the platform layer: path names, and the file system behind an interface whose
// default is the real one, so that tests can put failures in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqn {
namespace platform {

// ---- Path names ----------------------------------------------------------------------
// The separator the system writes; kFolderDelimiters are all that end a folder part
// (Windows takes either slash and the drive's colon). Windows compares file names without
// regard to case, and so do its wildcards.
#ifdef _WIN32
constexpr char PathDelim = '\\';
constexpr const char* kFolderDelimiters = "\\/:";
constexpr bool kCaseSensitiveNames = false;
#else
constexpr char PathDelim = '/';
constexpr const char* kFolderDelimiters = "/";
constexpr bool kCaseSensitiveNames = true;
#endif

// An absolute path: a relative name is taken against the current folder; "." and ".."
// parts and doubled separators are resolved in the text (links are not followed). On
// Windows a drive-relative name takes the drive's current folder, and '/' becomes '\\'.
std::string ExpandFileName(const std::string& name);
// Folder part up to and including the last separator ("" when there is none).
std::string ExtractFilePath(const std::string& name);
// The part after the last separator.
std::string ExtractFileName(const std::string& name);
// The extension with its dot: what follows the last dot of the file name part; "" if none.
std::string ExtractFileExt(const std::string& name);
// name with its extension replaced by ext (ext appended when name has none).
std::string ChangeFileExt(const std::string& name, const std::string& ext);
// '*' is any run of characters, '?' exactly one; everything else stands for itself (on
// Windows without regard to case).
bool MatchesMask(const std::string& name, const std::string& mask);

// ---- Files -----------------------------------------------------------------------------
// Time stamps are seconds since 1970-01-01 UTC, with fractions.
struct TFileInfo {
  int64_t Size = 0;
  double CreationTime = 0;   // birth time where the file system keeps one, else LastWriteTime
  double LastWriteTime = 0;
};

// An open file. Failures are reported by the results; the thread's last system error
// tells why.
class TFile {
 public:
  virtual ~TFile() = default;  // closes
  // Bytes written, 0 when the write failed.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Bytes read, 0 at the end or when the read failed.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Current size, -1 when it cannot be had.
  virtual int64_t Size() = 0;
  virtual bool SeekTo(int64_t position) = 0;
  virtual bool SeekEnd() = 0;
};
using TFilePtr = std::unique_ptr<TFile>;

struct TDirEntry {
  std::string Name;  // without folder
  bool IsDirectory = false;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // A file (not a folder) of that name; false when there is none.
  virtual bool FindFile(const std::string& path, TFileInfo* info) = 0;
  // Opens the file for reading and appending, shared with other processes, creating it
  // empty when it does not exist; an existing file keeps its bytes. Every write goes to the
  // end of the file as it is then, whatever other handles wrote and wherever this one was
  // positioned (for reading). nullptr on failure.
  virtual TFilePtr CreateShared(const std::string& path) = 0;
  // Opens an existing file the same way, positioned at its end.
  virtual TFilePtr OpenShared(const std::string& path) = 0;
  // Sets what the system lets us set of the three stamps (creation time cannot be set on
  // every system).
  virtual bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite) = 0;
  virtual bool DeleteFile(const std::string& path) = 0;
  // Moves a file; an existing target makes it fail unless replaceExisting is set.
  virtual bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting = false) = 0;
  // True when the file exists and nothing held by another program stops moving or
  // deleting it now. On Windows a handle opened without shared deletion does; POSIX knows
  // no such hold. The answer may be stale by the time of the move: a move can still fail.
  virtual bool CanMove(const std::string& path) = 0;
  // Creates the folder with every missing parent; true when it exists afterwards.
  virtual bool ForceDirectories(const std::string& dir) = 0;
  // Entries of the mask's folder whose names match its file name part (files and
  // folders, no order, without "." and "..").
  virtual std::vector<TDirEntry> ListMatching(const std::string& mask) = 0;
};

// Forwards every call to another file system, so that a test's fault file system overrides
// only the operations it breaks.
class TFileSystemWrapper : public IFileSystem {
 public:
  explicit TFileSystemWrapper(IFileSystem& target) : target_(target) {}
  IFileSystem& Target() const { return target_; }

  bool FindFile(const std::string& path, TFileInfo* info) override { return target_.FindFile(path, info); }
  TFilePtr CreateShared(const std::string& path) override { return target_.CreateShared(path); }
  TFilePtr OpenShared(const std::string& path) override { return target_.OpenShared(path); }
  bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite) override {
    return target_.SetFileTimes(path, creation, lastAccess, lastWrite);
  }
  bool DeleteFile(const std::string& path) override { return target_.DeleteFile(path); }
  bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting = false) override {
    return target_.RenameFile(from, to, replaceExisting);
  }
  bool CanMove(const std::string& path) override { return target_.CanMove(path); }
  bool ForceDirectories(const std::string& dir) override { return target_.ForceDirectories(dir); }
  std::vector<TDirEntry> ListMatching(const std::string& mask) override { return target_.ListMatching(mask); }

 private:
  IFileSystem& target_;
};

// The real file system (one per process; never freed).
IFileSystem& RealFileSystem();
// The file system new users take: the real one unless a test set another.
std::shared_ptr<IFileSystem> CurrentFileSystem();
// nullptr restores the real one. Objects that took the previous one keep it.
void SetFileSystem(std::shared_ptr<IFileSystem> fs);

}  // namespace platform
}  // namespace zqn
