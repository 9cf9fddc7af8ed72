// The queued write file: the ring, the flush and the writer thread; see QueuedWriteFile.h.
// When and how the file is rotated is in RotationSteps.cpp.
#include "common.lib/QueuedWriteFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "standart/Format.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/QueuedWriteFile";

// A file time stamp before this day (11 January 2000) is taken as unset.
constexpr TDateTime kPlausibleDate = 36536;

// The largest piece a flush hands to the file in one write: a quarter of the title log's
// ring. Each piece gives its space back at once, so callers keep queueing while a long
// flush runs; much smaller pieces cost the writer more in calls and wake-ups than they
// win (measured).
constexpr int32_t kFlushPiece = 262144;

int32_t CopyOut(const std::string& utf8, char16_t* buffer, int32_t bufLen) {
  std::u16string s = platform::Utf8ToUtf16(utf8);
  if (buffer && bufLen > 0) {
    size_t n = std::min(s.size(), static_cast<size_t>(bufLen - 1));
    std::memcpy(buffer, s.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  return static_cast<int32_t>(s.size());
}

// The queued files with a writer thread, for WriteOutQueues: slots taken and given back
// with one atomic step each, so that a thread killed at any point leaves the table whole.
// A file beyond the table's room is only left out at the end of the process.
std::atomic<TQueuedWriteFile*> gLiveFiles[64] = {};

void RegisterLive(TQueuedWriteFile* f) {
  for (auto& slot : gLiveFiles) {
    TQueuedWriteFile* none = nullptr;
    if (slot.compare_exchange_strong(none, f)) return;
  }
}

void UnregisterLive(TQueuedWriteFile* f) {
  for (auto& slot : gLiveFiles) {
    TQueuedWriteFile* self = f;
    if (slot.compare_exchange_strong(self, nullptr)) return;
  }
}

// How often the write-out tries the queue lock before it takes the holder for gone.
constexpr int kEndLockTries = 10000;

const bool gWriteOutAtProcessEnd = (platform::AtProcessEnd([] { TQueuedWriteFile::WriteOutQueues(); }), true);

}  // namespace

std::atomic<uint32_t> TQueuedWriteFile::DestroyWaitMs{200000};

// ---- Creation and destruction ------------------------------------------------------------

TQueuedWriteFile::TQueuedWriteFile(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles,
                                   int32_t aQueueSize, TQueuedWriteFileOptions aOptions,
                                   TDebugStrProc aDebugStrProc, std::shared_ptr<platform::IFileSystem> fs,
                                   TNoticeProc aNoticeProc)
    : FQueueSize(aQueueSize), FNoticeProc(std::move(aNoticeProc)),
      FFileSystem(fs ? std::move(fs) : platform::CurrentFileSystem()) {
  if (aQueueSize < 2) {
    throw EFileStreamError(Format("Queue size %d of TQueuedWriteFile is too small: at least 2 bytes are needed",
                                  aQueueSize));
  }
  FFileName = platform::ExpandFileName(aFileName);
  FFileSystem->ForceDirectories(platform::ExtractFilePath(FFileName));
  FOptions = aOptions;
  if (aFileLimit >= 0) {
    FFileLimit = aFileLimit;
  } else if (aFileLimit == -1) {
    FFileLimit = 0;
    FOptions.Include(qwfoSwitchByDate);
  } else {
    FFileLimit = aFileLimit == INT32_MIN ? INT32_MAX : -aFileLimit;
    FOptions.Include(qwfoSwitchByDate);
  }
  if (FOptions.Contains(qwfoNewNaming)) FOptions.Include(qwfoSwitchByDate);
  FArchiveFiles = std::min(aArchiveFiles, 999);
  FQueue.reset(new uint8_t[static_cast<size_t>(aQueueSize)]);
  FDebugStrProc = std::move(aDebugStrProc);
  if (!FOptions.Contains(qwfoTestMode)) {
    FWritedEvent.reset(new platform::TEvent(false, false));
    FSpaceEvent.reset(new platform::TEvent(true, true));
    FStartedEvent.reset(new platform::TEvent(true, false));
    FEndFile = platform::TEndOfProcessFile(FFileName);
    FQueuedWriteFileThread.reset(new TQueuedWriteFileThread(this));
    RegisterLive(this);
  }
}

TIntf<ITransportStream> TQueuedWriteFile::Create(const std::string& aFileName, int32_t aFileLimit,
                                                 int32_t aArchiveFiles, int32_t aQueueSize,
                                                 TQueuedWriteFileOptions aOptions, TDebugStrProc aDebugStrProc,
                                                 std::shared_ptr<platform::IFileSystem> fs,
                                                 TNoticeProc aNoticeProc) {
  return TIntf<ITransportStream>(new TQueuedWriteFile(aFileName, aFileLimit, aArchiveFiles, aQueueSize, aOptions,
                                                      std::move(aDebugStrProc), std::move(fs),
                                                      std::move(aNoticeProc)));
}

void TQueuedWriteFile::Destroy() {
  if (FQueuedWriteFileThread) {
    UnregisterLive(this);
    const uint32_t wait = DestroyWaitMs.load();
    FStartedEvent->WaitFor(wait);
    FQueuedWriteFileThread->Terminate();
    FWritedEvent->SetEvent();
    const bool ended = FQueuedWriteFileThread->WaitFor(wait);
    if (!ended) FQueuedWriteFileThread->Abandon();
    FQueuedWriteFileThread.reset();
    // A thread still running keeps this object and frees it when it ends, unless it has
    // ended just now after all.
    if (!ended && FEndState.exchange(esOwnerGone) != esThreadDone) return;
  }
  delete this;
}

TQueuedWriteFile::~TQueuedWriteFile() {
  // In synchronous mode with qwfoKeepOpened the file is still open here.
  FStream.reset();
  // The last rotation's deletions end before the object goes.
  FDisposer.reset();
}

// ---- IInterface --------------------------------------------------------------------------

HResult ZQN_STDCALL TQueuedWriteFile::QueryInterface(const TGUID* iid, void** obj) {
  if (!obj) return E_NOINTERFACE_;
  *obj = nullptr;
  if (!iid) return E_NOINTERFACE_;
  if (*iid == IID_ITransportStream) {
    *obj = static_cast<ITransportStream*>(this);
  } else if (*iid == IID_ILogFileNames || *iid == IID_IInterface) {
    *obj = static_cast<ILogFileNames*>(this);
  } else {
    return E_NOINTERFACE_;
  }
  _AddRef();
  return S_OK_;
}

int32_t ZQN_STDCALL TQueuedWriteFile::_AddRef() { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t ZQN_STDCALL TQueuedWriteFile::_Release() {
  int32_t r = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (r == 0) Destroy();
  return r;
}

// ---- The stream --------------------------------------------------------------------------

int32_t ZQN_STDCALL TQueuedWriteFile::Read(void* Buffer, int32_t Count) {
  AssertFailed("Can not read from TQueuedWriteFile stream", kUnit, __LINE__);
}

int32_t ZQN_STDCALL TQueuedWriteFile::Seek(int32_t Offset, uint16_t Origin) {
  AssertFailed("Can not seek in TQueuedWriteFile stream", kUnit, __LINE__);
}

void ZQN_STDCALL TQueuedWriteFile::SetSize(int32_t NewSize) {
  AssertFailed("Can not set size for TQueuedWriteFile stream", kUnit, __LINE__);
}

int32_t TQueuedWriteFile::EmptyQueueSize() const {
  return FTail < FHead ? FHead - FTail - 1 : FQueueSize + FHead - FTail - 1;
}

int32_t TQueuedWriteFile::FullQueueSize() const {
  return FTail >= FHead ? FTail - FHead : FQueueSize + FTail - FHead;
}

int32_t TQueuedWriteFile::QueuedBytes() {
  std::lock_guard<platform::TCriticalSection> queue(cs);
  return FullQueueSize();
}

void TQueuedWriteFile::SomethingWrited() {
  // While a wake-up is on its way, the writer has yet to look at the queue and will find
  // these bytes: the event need not be touched again.
  if (!FWritedEvent || FWritedPending.load()) return;
  if (!FWritedPending.exchange(true)) FWritedEvent->SetEvent();
}

void TQueuedWriteFile::QueueFreed() {
  // Under the queue lock, like every change of the event: FSpaceSet mirrors its state, so
  // a flush only touches it after a caller found the queue full and cleared it.
  if (FSpaceEvent && !FSpaceSet) {
    FSpaceSet = true;
    FSpaceEvent->SetEvent();
  }
}

void TQueuedWriteFile::WaitQueueEmpty() {
  ZQN_ASSERT(FSpaceEvent != nullptr, "Assertion failure", kUnit);
  FSpaceEvent->WaitFor(platform::INFINITE_WAIT);
}

int32_t ZQN_STDCALL TQueuedWriteFile::Write(const void* Buffer, int32_t Count) {
  const uint8_t* src = static_cast<const uint8_t*>(Buffer);
  if (Count < 0) Count = 0;
  if (!FOptions.Contains(qwfoTestMode)) {
    // The common case takes the queue lock alone: a message that fits goes in with one copy
    // under it, which keeps it whole as the writer lock would. The writer lock is for a
    // Write that has to wait, and one waiting holds the others back (FWriteInPasses).
    bool queued = false;
    {
      std::lock_guard<platform::TCriticalSection> queue(cs);
      const int32_t room = EmptyQueueSize();
      if (!FWriteInPasses && room > 0 && Count <= room) {
        CopyIn(src, Count);
        queued = true;
      }
    }
    if (queued) {
      SomethingWrited();
      return Count;
    }
  }
  return WriteInPasses(src, Count);
}

void TQueuedWriteFile::CopyIn(const uint8_t* src, int32_t n) {
  const int32_t QueueRest = FQueueSize - FTail;
  if (n >= QueueRest) {
    std::memcpy(&FQueue[FTail], src, static_cast<size_t>(QueueRest));
    src += QueueRest;
    n -= QueueRest;
    FTail = 0;
  }
  std::memcpy(&FQueue[FTail], src, static_cast<size_t>(n));
  FTail += n;
  ZQN_ASSERT(FTail <= FQueueSize - 1, "Assertion failure", kUnit);
}

int32_t TQueuedWriteFile::WriteInPasses(const uint8_t* src, int32_t Count) {
  const bool sync = FOptions.Contains(qwfoTestMode);
  int32_t Result = 0;
  std::lock_guard<platform::TCriticalSection> writer(WriteCs);
  struct TPassesDone {
    TQueuedWriteFile& f;
    ~TPassesDone() {
      std::lock_guard<platform::TCriticalSection> queue(f.cs);
      f.FWriteInPasses = false;
      f.FMessageSplit = false;
    }
  } passesDone{*this};
  bool flushedFirst = false;
  do {
    // One pass. A message the ring can hold goes in whole or waits: a part of it queued
    // while the rest is refused would reach the file glued to a much later line. A message
    // larger than the ring can only go in pieces.
    const int32_t rest = Count - Result;
    bool QueueFull = false;
    bool partlyFits = false;
    bool commitFailed = false;
    std::string commitError;
    {
      std::lock_guard<platform::TCriticalSection> queue(cs);
      FWriteInPasses = true;
      const int32_t room = EmptyQueueSize();
      if (room > 0 && (rest <= room || rest >= FQueueSize)) {
        const int32_t n = std::min(rest, room);
        CopyIn(src + Result, n);
        Result += n;
        FMessageSplit = Result < Count;
      } else {
        QueueFull = true;
        partlyFits = room > 0;
        if (FSpaceEvent) {
          FSpaceSet = false;
          FSpaceEvent->ResetEvent();
        }
        commitFailed = FAsyncCommitError;
        if (commitFailed) commitError = FAsyncCommitErrorMessage;
      }
    }
    if (sync && partlyFits && !flushedFirst) {
      // This caller is the flush: it makes room first, as waiting would.
      commit();
      flushedFirst = true;
      continue;
    }
    if (sync) commit();
    if (QueueFull) {
      if (commitFailed) {
        if (!FOptions.Contains(qwfoWriteFailIgnore)) {
          // Wake the writer for another try: no later Write would, while the queue
          // stays full and every one of them raises here.
          SomethingWrited();
          throw EFileStreamError(commitError);
        }
        Result = Count;
      } else {
        // Queued bytes keep this message out: make sure the writer is on its way.
        SomethingWrited();
        WaitQueueEmpty();
      }
    }
  } while (Result < Count);
  SomethingWrited();
  return Result;
}

// ---- The flush ---------------------------------------------------------------------------

bool TQueuedWriteFile::commit() {
  // After a rotation the bytes still queued go on into the new file in the same flush: no
  // byte waits for a later Write (or is left behind by the last flush). A rotation that
  // could not be made is not tried again before the next flush: the rest goes on into the
  // same file.
  bool mayRotate = true;
  for (bool rotated = true; rotated;) {
    QueuePendingNotice();
    int32_t ToWrite;
    {
      std::lock_guard<platform::TCriticalSection> queue(cs);
      ToWrite = FullQueueSize();
      if (ToWrite == 0) {
        QueueFreed();
        return true;
      }
    }
    bool NeedRename = false;
    bool complete = true;
    {
      // On every way out of the writing, also by an exception: the file is closed unless
      // it is kept open, and always before a rotation.
      struct TCloseAfterFlush {
        TQueuedWriteFile& f;
        const bool& NeedRename;
        ~TCloseAfterFlush() {
          if (!f.FOptions.Contains(qwfoKeepOpened) || NeedRename) f.FStream.reset();
        }
      } closer{*this, NeedRename};
      OpenForFlush(mayRotate);
      // A pass writes one piece of what is queued, at most up to the end of the ring; the
      // bytes that wrap past it go with the next pass.
      do {
        complete = WriteSpan(std::min({ToWrite, FQueueSize - FHead, kFlushPiece}), ToWrite);
        if (complete && mayRotate) NeedRename = CheckNeedRename();
      } while (complete && ToWrite != 0 && !NeedRename);
    }
    // A short write leaves the rest queued for the next flush.
    if (!complete) return false;
    if (NeedRename && !RenameFiles()) mayRotate = false;
    {
      std::lock_guard<platform::TCriticalSection> queue(cs);
      FAsyncCommitError = false;
      QueueFreed();
    }
    rotated = NeedRename;
  }
  return true;
}

void TQueuedWriteFile::OpenForFlush(bool& mayRotate) {
  if (FStream) return;
  if (!FAsideSwept) {
    // Files that an earlier run moved aside and did not get to delete.
    FAsideSwept = true;
    DisposeAside({});
  }
  if (!CreateStream() || !mayRotate) return;
  FStream.reset();
  if (!RenameFiles()) mayRotate = false;
  CreateStream();
}

bool TQueuedWriteFile::WriteSpan(int32_t count, int32_t& ToWrite) {
  int32_t written = FStream ? FStream->Write(&FQueue[FHead], count) : 0;
  if (written < count) FLastWriteError = platform::GetLastSystemError();
  written = std::max(0, std::min(written, count));
  std::lock_guard<platform::TCriticalSection> queue(cs);
  FHead += written;
  if (FHead >= FQueueSize) {
    ZQN_ASSERT(FHead == FQueueSize, "Assertion failure", kUnit);
    FHead = 0;
  }
  // A caller waiting for space is woken once a quarter of the ring is free, not for every
  // piece: it then has room to fill while the flush goes on, and both keep running instead
  // of taking turns. A flush that ends otherwise wakes it on its way out.
  if (written > 0 && EmptyQueueSize() >= FQueueSize / 4) QueueFreed();
  ToWrite = FullQueueSize();
  return written == count;
}

void TQueuedWriteFile::RecordFailedFlush(const std::string& message) {
  std::lock_guard<platform::TCriticalSection> queue(cs);
  FAsyncCommitErrorMessage = message;
  FAsyncCommitError = true;
  // A caller waiting for space would wait for nothing: wake it to see the failure.
  QueueFreed();
}

void TQueuedWriteFile::AsyncCommit(bool SleepOnException) {
  bool failed = false;
  try {
    if (!commit()) {
      RecordFailedFlush(
          Format("Cannot write to file \"%s\". %s. Free space on its disk; the queued lines are kept and "
                 "written as soon as the file takes them again.",
                 FFileName, platform::SystemErrorText(FLastWriteError)));
      failed = true;
    }
  } catch (const std::exception& e) {
    RecordFailedFlush(e.what());
    failed = true;
  } catch (...) {
    RecordFailedFlush(Format("Cannot write to file \"%s\". The queued lines are kept and the write is tried again with the "
                             "next line.",
                             FFileName));
    failed = true;
  }
  // Give the disk a moment before the next try.
  if (failed && SleepOnException && FWritedEvent) {
    if (FWritedEvent->WaitFor(2000) == platform::TWaitResult::wrSignaled) FWritedEvent->SetEvent();
  }
}

TQueuedWriteFileThread::TQueuedWriteFileThread(TQueuedWriteFile* owner)
    : FThread("queued file writer " + owner->FFileName,
              [owner](const platform::TStopToken& stop) { Execute(owner, stop); }) {}

void TQueuedWriteFileThread::Execute(TQueuedWriteFile* f, const platform::TStopToken& stop) {
  // Whichever way the body ends: the file is closed, and an owner that gave up waiting is
  // freed here.
  struct TEnd {
    TQueuedWriteFile* f;
    ~TEnd() {
      f->FStream.reset();
      if (f->FEndState.exchange(TQueuedWriteFile::esThreadDone) == TQueuedWriteFile::esOwnerGone) delete f;
    }
  } end{f};
  try {
    f->FStartedEvent->SetEvent();
    while (!stop.StopRequested()) {
      f->FWritedEvent->WaitFor(platform::INFINITE_WAIT);
      // From here on a new write must signal again: this pass may miss its bytes.
      f->FWritedPending.store(false);
      // Woken to stop: the last flush follows at once, with no pause after a failure.
      f->AsyncCommit(!stop.StopRequested());
    }
    f->AsyncCommit(false);
  } catch (const std::exception& e) {
    // Nothing flushes any more: callers that find the queue full must not wait for it.
    // The thread reports the exception with its name.
    f->RecordFailedFlush(Format("The writer of file \"%s\" stopped: %s. Lines queued from now on are lost; restart "
                                "the program to log again.",
                                f->FFileName, e.what()));
    throw;
  }
}

bool TQueuedWriteFile::CreateStream() {
  platform::IFileSystem& fs = *FFileSystem;
  platform::TFileInfo info;
  if (!fs.FindFile(FFileName, &info)) {
    fs.ForceDirectories(platform::ExtractFilePath(FFileName));
    FStream = fs.CreateShared(FFileName);
    if (!FStream) {
      int err = platform::GetLastSystemError();
      if (FEndFile.LetGo()) return CreateStream();
      throw EFileStreamError(Format("Cannot create file \"%s\". %s. Check that its folder can be written to; the "
                                    "queued lines are kept and written once the file can be made.",
                                    FFileName, platform::SystemErrorText(err)));
    }
    // Should another process have made the file meanwhile, its bytes stay.
    FStream->SeekEnd();
    FEndFile.HoldOpen();
    double now = platform::UnixNow();
    fs.SetFileTimes(FFileName, now, now, now);
    FStreamOpenDate = DateOf(NowDateTime());
    DebugStr("new file " + FFileName + ", FStreamOpenDate=" + FormatDateYYYYMMDD(FStreamOpenDate));
    return false;
  }
  TDateTime created = UnixToLocalDateTime(info.CreationTime);
  TDateTime written = UnixToLocalDateTime(info.LastWriteTime);
  DebugStr("create time " + FormatDateTimeYYYYMMDDHHNNSS(created));
  DebugStr("write time " + FormatDateTimeYYYYMMDDHHNNSS(written));
  FStreamOpenDate = DateOf(MinDateTime(created, written));
  DebugStr("file " + FFileName + " found, FStreamOpenDate=" + FormatDateYYYYMMDD(FStreamOpenDate));
  FStream = fs.OpenShared(FFileName);
  if (!FStream) {
    int err = platform::GetLastSystemError();
    // A log deleted while held for the end of the process stays in the way, of this open
    // and of a new file, until the handle is gone: then it is looked for once more.
    if (FEndFile.LetGo()) return CreateStream();
    throw EFileStreamError(Format("Cannot open file \"%s\". %s. Check that no other program holds it locked; the "
                                  "queued lines are kept and written once it can be opened.",
                                  FFileName, platform::SystemErrorText(err)));
  }
  FEndFile.HoldOpen();
  return CheckNeedRename();
}

TDateTime TQueuedWriteFile::MinDateTime(TDateTime a, TDateTime b) {
  if (a < b) {
    if (a >= kPlausibleDate) return a;
    if (b >= kPlausibleDate) return b;
    return a;
  }
  return b >= kPlausibleDate ? b : a;
}

void TQueuedWriteFile::DebugStr(const std::string& s) {
  if (FDebugStrProc) FDebugStrProc(s);
}

// ---- The end of the process -------------------------------------------------------------

void TQueuedWriteFile::WriteOutQueues() noexcept {
  (void)gWriteOutAtProcessEnd;
  for (auto& slot : gLiveFiles)
    if (TQueuedWriteFile* f = slot.load()) f->WriteOutQueued();
}

void TQueuedWriteFile::WriteOutQueued() noexcept {
  // Nothing queued: the lock is not touched (its first use may allocate).
  if (FHead == FTail) return;
  // At the end of the process a holder of the lock is a thread that no longer runs; while
  // the process lives the lock keeps the callers out of the way. The queue is left as it
  // is: a writer still running goes on from where it was.
  bool locked = false;
  for (int i = 0; i < kEndLockTries && !locked; ++i) locked = cs.TryEnter();
  const int32_t head = FHead, tail = FTail;
  // The last line end queued: the bytes up to it go out, in two pieces when they wrap.
  int32_t end = tail;
  while (end != head) {
    const int32_t before = end == 0 ? FQueueSize - 1 : end - 1;
    if (FQueue[before] == '\n') break;
    end = before;
  }
  if (end != head) {
    const bool wraps = end < head;
    if (FEndFile.Append(&FQueue[head], static_cast<size_t>(wraps ? FQueueSize - head : end - head)) && wraps)
      FEndFile.Append(&FQueue[0], static_cast<size_t>(end));
  }
  if (locked) cs.Leave();
}

// ---- Names -------------------------------------------------------------------------------

std::string TQueuedWriteFile::MainLogFileName() const { return platform::ExpandFileName(FFileName); }

int32_t ZQN_STDCALL TQueuedWriteFile::GetMainLogFileName(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(MainLogFileName(), Buffer, BufLen);
}

int32_t ZQN_STDCALL TQueuedWriteFile::GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(ArchiveLogFilesMask(), Buffer, BufLen);
}

std::string TQueuedWriteFile::ArchiveLogFilesMask() const { return Names().Mask(); }

}  // namespace zqn
