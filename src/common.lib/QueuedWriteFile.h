// An append-only log file that never makes its callers wait for the disk: Write copies the
// bytes into a ring in memory (QueueRing) and a writer thread of the object's own
// (QueueWriter) appends them to the file, which it rotates by size or by date as the
// planner says (RotationPlanner, RotationSteps). Synchronous in test mode. At the end of
// the process what the ring holds is written out past the writer (QueueWriteOut).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common.lib/Calendar.h"
#include "common.lib/LogFileNames.h"
#include "common.lib/QueueRing.h"
#include "common.lib/QueueWriteOut.h"
#include "common.lib/QueueWriter.h"
#include "common.lib/RotationPlanner.h"
#include "common.lib/fileutls.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/processexit.h"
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

using TDebugStrProc = std::function<void(const std::string&)>;
// Turns a notice of the queued file (a rotation that cannot be made, and why) into the
// bytes of a line of its own log, or "" to leave it out. Called on the thread that
// flushes; it must not write to the file itself.
using TNoticeProc = std::function<std::string(const std::string& notice)>;

// Reference counted: it lives as long as a reference to it through ITransportStream or
// ILogFileNames; the last release writes out what is queued and stops the writer thread.
// Of ITransportStream only Write is served. Any number of threads may Write at once; the
// bytes of one Write stay together in the file. Each file write appends at the end of
// the file as it is then and ends at a line end where one is queued, and the file is
// rotated only after a whole line: two objects (or processes) given the same file keep
// each other's lines whole, and rotate it once when both find it due.
class TQueuedWriteFile : public ILogFileNames, public ITransportStream {
 public:
  // How long the destruction waits for the writer thread to start and to end.
  static std::atomic<uint32_t> DestroyWaitMs;  // 200,000 ms

  // aFileLimit: bytes, 0 = no limit; -1 = no limit but rotation by date; below -1 = that
  // many bytes and rotation by date. aArchiveFiles: rotated files kept (0 or less: one
  // .bak copy; at most 999). aQueueSize: ring bytes, at least 2 (one stays free).
  // fs: the file system to use (nullptr: the platform's current one). aNoticeProc: where
  // a rotation held up by another program is told, once until a rotation succeeds again.
  TQueuedWriteFile(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles, int32_t aQueueSize,
                   TQueuedWriteFileOptions aOptions, TDebugStrProc aDebugStrProc = nullptr,
                   std::shared_ptr<platform::IFileSystem> fs = nullptr, TNoticeProc aNoticeProc = nullptr);
  // Makes one and hands out its stream interface (the only reference).
  static TIntf<ITransportStream> Create(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles,
                                        int32_t aQueueSize, TQueuedWriteFileOptions aOptions,
                                        TDebugStrProc aDebugStrProc = nullptr,
                                        std::shared_ptr<platform::IFileSystem> fs = nullptr,
                                        TNoticeProc aNoticeProc = nullptr);

  // IInterface
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;

  // ITransportStream. Write queues all Count bytes, waiting for space while the queue is
  // full, and returns Count. A message that the ring can hold goes into it whole or not at
  // all; a larger one goes in pieces. When its message does not fit and the last background
  // flush failed, Write raises EFileStreamError (with qwfoWriteFailIgnore it drops the
  // message, or the rest of a larger one, and returns Count); in synchronous mode it raises
  // whatever the flush raised. Read, Seek and SetSize always fail with an assertion failure.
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
  int32_t QueuedBytes() { return FRing.Queued(); }

  // The earlier of two local date-times, passing over one before 11 January 2000.
  static TDateTime MinDateTime(TDateTime a, TDateTime b) { return TRotationPlanner::MinDateTime(a, b); }

 protected:
  virtual ~TQueuedWriteFile();

 private:
  void Destroy();
  // One flush. False when it ended short: the file took fewer bytes than offered.
  bool commit();
  // Opens the file for a flush, rotating an existing one first when it is already due
  // and mayRotate allows; a rotation that cannot be made clears mayRotate.
  void OpenForFlush(bool& mayRotate, int32_t queued);
  // The file ends inside a line of ours whose end is among the queued bytes: it is not
  // rotated before that line is whole. (A log whose bytes hold no line end at all is
  // rotated by bytes.)
  bool LineToFinish(int32_t queued) const;
  // Writes one span to the file and gives what it took back to the ring; ToWrite becomes
  // what is queued now. True when the file took it all.
  bool WriteSpan(const TQueueSpan& span, int32_t& ToWrite);
  // The writer thread's flush: false when it failed, which is recorded for the callers.
  bool AsyncCommit();
  void RecordFailedFlush(const std::string& message);
  // Opens or creates the file; true when an existing file must be rotated first.
  bool CreateStream();
  void DebugStr(const std::string& s);

  // Rotation (RotationSteps.cpp). RenameFiles is false when a file that had to move was
  // held: then every file is where it was, and the log stays to be rotated later.
  bool CheckNeedRename();
  bool RenameFiles();
  // Tells FNoticeProc, once until a rotation succeeds, that held keeps the log from rotating.
  void NoteHeld(const std::string& held, int systemError);
  // Puts FPendingNotice into the ring when it fits whole and no message is half queued.
  void QueuePendingNotice();
  // Deletes the files a rotation moved aside, and any left over from earlier runs: off
  // the writer thread (in synchronous mode at once).
  void DisposeAside(std::vector<std::string> files);

  // "The flush" is whoever runs commit: the writer thread, or in synchronous mode the
  // caller inside the ring's Put. Fields without a note are set in the constructor and
  // only read after.
  std::string FFileName;
  TQueuedWriteFileOptions FOptions;
  int32_t FFileLimit = 0;
  int32_t FArchiveFiles = 0;
  TRotationPlanner FPlanner;
  TQueueRing FRing;
  TQueueHooks FHooks;                 // what the ring's Put calls back
  platform::TFilePtr FStream;         // the flush's
  TDateTime FStreamOpenDate = 0;      // the flush's
  bool FEndsInLine = false;           // the flush's: our last write to the file ended inside a line
  std::vector<uint8_t> FScratch;      // the flush's: a span that wraps around the ring
  TDebugStrProc FDebugStrProc;        // called by the flush
  int FLastWriteError = 0;            // the flush's: system error of the last short file write
  TNoticeProc FNoticeProc;            // called by the flush
  bool FHeldNoted = false;            // the flush's: a held rotation has been told
  std::string FPendingNotice;         // the flush's: a notice line waiting for room in the ring
  bool FAsideSwept = false;           // the flush's: leftovers of earlier runs looked for
  // The helper deleting the files of the last rotation; the flush's (the owner joins it).
  std::unique_ptr<platform::TThread> FDisposer;

  std::shared_ptr<platform::IFileSystem> FFileSystem;
  // Where the end of the process appends: the file by its name, as it is at that moment.
  platform::TEndOfProcessFile FEndFile;
  std::unique_ptr<TQueueWriteOut> FWriteOut;    // registered while the writer runs
  std::unique_ptr<TQueueWriter> FWriter;        // the owner's: made and stopped by it; none in synchronous mode
  std::atomic<int32_t> FRefCount{0};
  // Hand-over between a destruction that gave up waiting and the thread that ends later:
  // whichever comes second frees the object.
  enum : int { esRunning, esThreadDone, esOwnerGone };
  std::atomic<int> FEndState{esRunning};
};

}  // namespace zqn
