// The queued write file: creation, the stream, the flush; see QueuedWriteFile.h. The ring
// is QueueRing, the writer thread QueueWriter, the rotation RotationPlanner and
// RotationSteps, the end of the process QueueWriteOut.
#include "common.lib/QueuedWriteFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "standart/Format.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/QueuedWriteFile";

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

int32_t CheckedQueueSize(int32_t aQueueSize) {
  if (aQueueSize < 2) {
    throw EFileStreamError(Format("Queue size %d of TQueuedWriteFile is too small: at least 2 bytes are needed",
                                  aQueueSize));
  }
  return aQueueSize;
}

// The options as Create completes them: a negative limit and the dated naming switch by date.
TQueuedWriteFileOptions CompletedOptions(TQueuedWriteFileOptions o, int32_t aFileLimit) {
  if (aFileLimit < 0 || o.Contains(qwfoNewNaming)) o.Include(qwfoSwitchByDate);
  return o;
}

int32_t LimitOf(int32_t aFileLimit) {
  if (aFileLimit >= 0) return aFileLimit;
  if (aFileLimit == -1) return 0;
  return aFileLimit == INT32_MIN ? INT32_MAX : -aFileLimit;
}

}  // namespace

std::atomic<uint32_t> TQueuedWriteFile::DestroyWaitMs{200000};

// ---- Creation and destruction ------------------------------------------------------------

TQueuedWriteFile::TQueuedWriteFile(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles,
                                   int32_t aQueueSize, TQueuedWriteFileOptions aOptions,
                                   TDebugStrProc aDebugStrProc, std::shared_ptr<platform::IFileSystem> fs,
                                   TNoticeProc aNoticeProc)
    : FFileName(platform::ExpandFileName(aFileName)),
      FOptions(CompletedOptions(aOptions, aFileLimit)),
      FFileLimit(LimitOf(aFileLimit)),
      FArchiveFiles(std::min(aArchiveFiles, 999)),
      FRing(CheckedQueueSize(aQueueSize), !aOptions.Contains(qwfoTestMode)),
      FDebugStrProc(std::move(aDebugStrProc)),
      FNoticeProc(std::move(aNoticeProc)),
      FFileSystem(fs ? std::move(fs) : platform::CurrentFileSystem()) {
  FFileSystem->ForceDirectories(platform::ExtractFilePath(FFileName));
  TRotationNames names;
  names.FileName = FFileName;
  names.ArchiveFiles = FArchiveFiles;
  names.Zip = FOptions.Contains(qwfoZip);
  names.NewNaming = FOptions.Contains(qwfoNewNaming);
  names.WholeNameStem = FOptions.Contains(qwfoAppendArchiveExt);
  FPlanner = TRotationPlanner(names, FFileLimit, FOptions.Contains(qwfoSwitchByDate));
  FHooks.DropOnFailure = FOptions.Contains(qwfoWriteFailIgnore);
  if (FOptions.Contains(qwfoTestMode)) {
    FHooks.FlushNow = [this] { commit(); };
    return;
  }
  FEndFile = platform::TEndOfProcessFile(FFileName);
  FWriter.reset(new TQueueWriter(
      "queued file writer " + FFileName, [this] { return AsyncCommit(); },
      [this] {
        // Whichever way the thread ends: the file is closed, and an owner that gave up
        // waiting is freed here.
        FStream.reset();
        if (FEndState.exchange(esThreadDone) == esOwnerGone) delete this;
      },
      [this](const std::string& what) {
        // Nothing flushes any more: callers that find the queue full must not wait for it.
        RecordFailedFlush(Format("The writer of file \"%s\" stopped: %s. Lines queued from now on are lost; restart "
                                 "the program to log again.",
                                 FFileName, what));
      }));
  TQueueWriter* writer = FWriter.get();
  FHooks.Wake = [writer] { writer->Signal(); };
  FWriteOut.reset(new TQueueWriteOut(FRing, FEndFile));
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
  if (FWriter) {
    FWriteOut.reset();
    const bool ended = FWriter->Stop(DestroyWaitMs.load());
    FWriter.reset();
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

int32_t ZQN_STDCALL TQueuedWriteFile::Write(const void* Buffer, int32_t Count) {
  const uint8_t* src = static_cast<const uint8_t*>(Buffer);
  if (Count < 0) Count = 0;
  // The common case takes the queue lock alone: a message that fits goes in with one copy
  // under it. A Write that has to wait, and in synchronous mode every Write, goes through
  // the ring's passes.
  if (FWriter && FRing.TryPutWhole(src, Count)) {
    FWriter->Signal();
    return Count;
  }
  return FRing.Put(src, Count, FHooks);
}

// ---- The flush ---------------------------------------------------------------------------

bool TQueuedWriteFile::commit() {
  // After a rotation the bytes still queued go on into the new file in the same flush: no
  // byte waits for a later Write (or is left behind by the last flush). A rotation that
  // could not be made is not tried again before the next flush: the rest goes on into the
  // same file.
  bool mayRotate = true;
  for (;;) {
    QueuePendingNotice();
    int32_t ToWrite = FRing.Queued();
    if (ToWrite == 0) {
      FRing.WakeWaiting();
      return true;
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
      OpenForFlush(mayRotate, ToWrite);
      do {
        // A log that is due but ends inside a line gets the rest of that line first: a
        // line is never split between two generations.
        const bool finishLine = mayRotate && LineToFinish(ToWrite) && CheckNeedRename();
        complete = WriteSpan(finishLine ? FRing.RestOfLine(ToWrite, FScratch)
                                        : FRing.NextSpan(ToWrite, kFlushPiece, FScratch),
                             ToWrite);
        if (complete && mayRotate) NeedRename = !LineToFinish(ToWrite) && CheckNeedRename();
      } while (complete && ToWrite != 0 && !NeedRename);
    }
    // A short write leaves the rest queued for the next flush.
    if (!complete) return false;
    if (NeedRename && !RenameFiles()) mayRotate = false;
    FRing.FlushEnded();
    if (!NeedRename) return true;
  }
}

bool TQueuedWriteFile::LineToFinish(int32_t queued) const { return FEndsInLine && FRing.HoldsLineEnd(queued); }

void TQueuedWriteFile::OpenForFlush(bool& mayRotate, int32_t queued) {
  if (FStream) return;
  if (!FAsideSwept) {
    // Files that an earlier run moved aside and did not get to delete.
    FAsideSwept = true;
    DisposeAside({});
  }
  // A log this object left inside a line is finished before it is rotated (commit).
  if (!CreateStream() || !mayRotate || LineToFinish(queued)) return;
  FStream.reset();
  if (!RenameFiles()) mayRotate = false;
  CreateStream();
}

bool TQueuedWriteFile::WriteSpan(const TQueueSpan& span, int32_t& ToWrite) {
  int32_t written = FStream ? FStream->Write(span.Data, span.Size) : 0;
  if (written < span.Size) FLastWriteError = platform::GetLastSystemError();
  written = std::max(0, std::min(written, span.Size));
  if (written > 0) FEndsInLine = span.Data[written - 1] != '\n';
  ToWrite = FRing.Consumed(written);
  return written == span.Size;
}

void TQueuedWriteFile::RecordFailedFlush(const std::string& message) { FRing.RecordFailure(message); }

bool TQueuedWriteFile::AsyncCommit() {
  try {
    if (commit()) return true;
    RecordFailedFlush(
        Format("Cannot write to file \"%s\". %s. Free space on its disk; the queued lines are kept and "
               "written as soon as the file takes them again.",
               FFileName, platform::SystemErrorText(FLastWriteError)));
  } catch (const std::exception& e) {
    RecordFailedFlush(e.what());
  } catch (...) {
    RecordFailedFlush(Format("Cannot write to file \"%s\". The queued lines are kept and the write is tried again with the "
                             "next line.",
                             FFileName));
  }
  return false;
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
    FEndsInLine = false;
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
  FStreamOpenDate = DateOf(TRotationPlanner::MinDateTime(created, written));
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

void TQueuedWriteFile::DebugStr(const std::string& s) {
  if (FDebugStrProc) FDebugStrProc(s);
}

// ---- Names -------------------------------------------------------------------------------

std::string TQueuedWriteFile::MainLogFileName() const { return platform::ExpandFileName(FFileName); }

int32_t ZQN_STDCALL TQueuedWriteFile::GetMainLogFileName(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(MainLogFileName(), Buffer, BufLen);
}

int32_t ZQN_STDCALL TQueuedWriteFile::GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(ArchiveLogFilesMask(), Buffer, BufLen);
}

std::string TQueuedWriteFile::ArchiveLogFilesMask() const { return FPlanner.Names().Mask(); }

}  // namespace zqn
