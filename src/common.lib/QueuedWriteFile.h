// An append-only log file that never makes its callers wait for the disk: Write copies the
// bytes into a ring in memory and a writer thread of the object's own appends them to the
// file, rotating it by size or by date (synchronous in test mode).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "common.lib/fileutls.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "standart/stdtypes.h"

namespace zqn {

enum TQueuedWriteFileOption : uint8_t {
  qwfoTestMode = 0,         // synchronous: no thread, every Write flushes before it returns
  qwfoKeepOpened = 1,       // keep the file open from one flush to the next
  qwfoWriteFailIgnore = 2,  // a full queue after failed flushes drops the bytes instead of raising
  qwfoSwitchByDate = 3,     // rotate when the calendar day changes
  qwfoNewNaming = 4,        // rotated files are named by date (adds qwfoSwitchByDate)
  qwfoZip = 5,              // rotated files go into ZIP archives
  // Rotated names are made from the whole file name (name.ext.tx1) instead of the name
  // without its extension (name.tx1), so that two logs differing only in extension keep
  // their rotated files apart.
  qwfoAppendArchiveExt = 6,
};

// A set of options: one byte, bit n for the member of value n.
class TQueuedWriteFileOptions {
 public:
  constexpr TQueuedWriteFileOptions() = default;
  constexpr TQueuedWriteFileOptions(std::initializer_list<TQueuedWriteFileOption> l) {
    for (TQueuedWriteFileOption o : l) bits_ = static_cast<uint8_t>(bits_ | (1u << o));
  }
  constexpr bool Contains(TQueuedWriteFileOption o) const { return (bits_ >> o) & 1u; }
  void Include(TQueuedWriteFileOption o) { bits_ = static_cast<uint8_t>(bits_ | (1u << o)); }
  void Exclude(TQueuedWriteFileOption o) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << o)); }
  constexpr uint8_t Bits() const { return bits_; }

 private:
  uint8_t bits_ = 0;
};
static_assert(sizeof(TQueuedWriteFileOptions) == 1, "the option set is one byte");

// The names of a log file and of its rotated files. The texts are handed out as UTF-16:
// each operation copies at most BufLen - 1 characters and a NUL into Buffer (when BufLen
// is above 0) and returns the length of the whole text in characters, without the NUL.
struct ILogFileNames : IInterface {
  virtual int32_t ZQN_STDCALL GetMainLogFileName(char16_t* Buffer, int32_t BufLen) = 0;
  virtual int32_t ZQN_STDCALL GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) = 0;
};

constexpr TGUID IID_ILogFileNames = {0x867EF80D, 0x15C1, 0x49F8, {0x8F, 0x6B, 0x6C, 0xA5, 0x5D, 0x6A, 0xFC, 0x78}};

using TDebugStrProc = std::function<void(const std::string&)>;

class TQueuedWriteFile;

// The writer thread: waits for queued bytes and flushes them.
class TQueuedWriteFileThread {
 public:
  // Starts at once.
  explicit TQueuedWriteFileThread(TQueuedWriteFile* owner);
  void Terminate() { FThread.RequestStop(); }
  bool Terminated() const { return FThread.StopRequested(); }
  bool Finished() const { return FThread.Finished(); }
  bool WaitFor(uint32_t timeoutMs = platform::kWaitForever) { return FThread.WaitFor(timeoutMs); }

 private:
  void Execute();
  TQueuedWriteFile* FQueuedWriteFile;  // not counted: the owner outlives the thread's use of it
  platform::TThread FThread;           // last: the body uses the fields above
};

// Reference counted: it lives as long as a reference to it through ITransportStream or
// ILogFileNames; the last release writes out what is queued and stops the writer thread.
// Of ITransportStream only Write is served. Any number of threads may Write at once; the
// bytes of one Write stay together in the file.
class TQueuedWriteFile : public ILogFileNames, public ITransportStream {
 public:
  // How long the destruction waits for the writer thread to start and to end.
  static std::atomic<uint32_t> DestroyWaitMs;  // 200,000 ms

  // aFileLimit: bytes, 0 = no limit; -1 = no limit but rotation by date; below -1 = that
  // many bytes and rotation by date. aArchiveFiles: rotated files kept (0 or less: one
  // .bak copy; at most 999). aQueueSize: ring bytes, at least 2 (one stays free).
  // fs: the file system to use (nullptr: the platform's current one).
  TQueuedWriteFile(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles, int32_t aQueueSize,
                   TQueuedWriteFileOptions aOptions, TDebugStrProc aDebugStrProc = nullptr,
                   std::shared_ptr<platform::IFileSystem> fs = nullptr);
  // Makes one and hands out its stream interface (the only reference).
  static TIntf<ITransportStream> Create(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles,
                                        int32_t aQueueSize, TQueuedWriteFileOptions aOptions,
                                        TDebugStrProc aDebugStrProc = nullptr,
                                        std::shared_ptr<platform::IFileSystem> fs = nullptr);

  // IInterface
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;

  // ITransportStream. Write queues all Count bytes, waiting for space while the queue is
  // full, and returns Count. It raises EFileStreamError when the queue is full and the last
  // background flush failed (unless qwfoWriteFailIgnore), and in synchronous mode whatever
  // the flush raised. Read, Seek and SetSize always fail with an assertion failure.
  int32_t ZQN_STDCALL Read(void* Buffer, int32_t Count) override;
  int32_t ZQN_STDCALL Write(const void* Buffer, int32_t Count) override;
  int32_t ZQN_STDCALL Seek(int32_t Offset, uint16_t Origin) override;
  void ZQN_STDCALL SetSize(int32_t NewSize) override;

  // ILogFileNames
  int32_t ZQN_STDCALL GetMainLogFileName(char16_t* Buffer, int32_t BufLen) override;
  int32_t ZQN_STDCALL GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) override;

  // The same names as UTF-8.
  std::string MainLogFileName() const;
  std::string ArchiveLogFilesMask() const;

  const std::string& FileName() const { return FFileName; }
  int32_t FileLimit() const { return FFileLimit; }
  int32_t ArchiveFiles() const { return FArchiveFiles; }
  TQueuedWriteFileOptions Options() const { return FOptions; }

  // Bytes queued and not yet handed to the file (a snapshot, for diagnostics).
  int32_t QueuedBytes();

  // The earlier of two local date-times, passing over one before 11 January 2000.
  static TDateTime MinDateTime(TDateTime a, TDateTime b);

 protected:
  virtual ~TQueuedWriteFile();
  // Waits until the writer has freed space in the queue (not until it is empty).
  virtual void WaitQueueEmpty();

 private:
  friend class TQueuedWriteFileThread;

  void Destroy();
  // One flush. False when bytes were waiting and the file accepted none.
  bool commit();
  void AsyncCommit(bool SleepOnException);
  void RecordFailedFlush(const std::string& message);
  void SomethingWrited();
  void QueueFreed();
  int32_t EmptyQueueSize() const;
  int32_t FullQueueSize() const;
  // Opens or creates the file; true when an existing file must be rotated first.
  bool CreateStream();
  int32_t FileWrite(int32_t from, int32_t count);
  void DebugStr(const std::string& s);

  // Rotation.
  bool CheckNeedRename();
  void RenameFiles();
  void RenameFilesOldNaming();
  void RenameFilesNewNaming();
  std::string NameOnly() const;
  std::string NameExt() const;
  std::string NumberedName(int32_t i) const;

  platform::TCriticalSection cs;       // the queue lock
  platform::TCriticalSection WriteCs;  // the writer lock: one Write at a time
  std::unique_ptr<platform::TEvent> FWritedEvent;
  // A wake-up of the writer is on its way: set as FWritedEvent is set by a write, cleared
  // by the writer thread as it wakes, so that a burst of writes sets the event once.
  std::atomic<bool> FWritedPending{false};
  std::unique_ptr<platform::TEvent> FSpaceEvent;
  bool FSpaceSet = true;  // the state of FSpaceEvent; under cs
  std::unique_ptr<platform::TEvent> FStartedEvent;
  std::unique_ptr<uint8_t[]> FQueue;
  int32_t FQueueSize;  // N, the length of FQueue
  TQueuedWriteFileOptions FOptions;
  bool FAsyncCommitError = false;       // under cs
  std::string FAsyncCommitErrorMessage;  // under cs
  int32_t FHead = 0;
  int32_t FTail = 0;
  std::string FFileName;
  int32_t FFileLimit = 0;
  int32_t FArchiveFiles = 0;
  std::unique_ptr<TQueuedWriteFileThread> FQueuedWriteFileThread;
  platform::TFilePtr FStream;
  TDateTime FStreamOpenDate = 0;
  TDebugStrProc FDebugStrProc;
  int FLastWriteError = 0;  // system error of the last short file write

  std::shared_ptr<platform::IFileSystem> FFileSystem;
  std::atomic<int32_t> FRefCount{0};
  // Hand-over between a destruction that gave up waiting and the thread that ends later:
  // whichever comes second frees the object.
  enum : int { esRunning, esThreadDone, esOwnerGone };
  std::atomic<int> FEndState{esRunning};
};

}  // namespace zqn
