// The queued write file and its rotation; see QueuedWriteFile.h.
#include "common.lib/QueuedWriteFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

#include "standart/Format.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/QueuedWriteFile";

// A file time stamp before this day (11 January 2000) is taken as unset.
constexpr TDateTime kPlausibleDate = 36536;

// Writer threads whose owner could wait no longer. A thread object cannot be freed while
// its body runs, so it waits here and is freed by a later destruction once it has ended.
// Never freed itself: a thread still running at process exit must find it intact.
std::mutex gOrphansLock;
std::vector<std::unique_ptr<TQueuedWriteFileThread>>* gOrphans = new std::vector<std::unique_ptr<TQueuedWriteFileThread>>();

void SweepOrphans() {
  std::vector<std::unique_ptr<TQueuedWriteFileThread>> done;
  {
    std::lock_guard<std::mutex> g(gOrphansLock);
    auto& v = *gOrphans;
    for (auto it = v.begin(); it != v.end();) {
      if ((*it)->Finished()) {
        done.push_back(std::move(*it));
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& t : done) t->WaitFor();  // ended already: this only joins
}

void Orphan(std::unique_ptr<TQueuedWriteFileThread> t) {
  std::lock_guard<std::mutex> g(gOrphansLock);
  gOrphans->push_back(std::move(t));
}

int32_t CopyOut(const std::string& utf8, char16_t* buffer, int32_t bufLen) {
  std::u16string s = platform::Utf8ToUtf16(utf8);
  if (buffer && bufLen > 0) {
    size_t n = std::min(s.size(), static_cast<size_t>(bufLen - 1));
    std::memcpy(buffer, s.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  return static_cast<int32_t>(s.size());
}

}  // namespace

std::atomic<uint32_t> TQueuedWriteFile::DestroyWaitMs{200000};

// ---- Creation and destruction ------------------------------------------------------------

TQueuedWriteFile::TQueuedWriteFile(const std::string& aFileName, int32_t aFileLimit, int32_t aArchiveFiles,
                                   int32_t aQueueSize, TQueuedWriteFileOptions aOptions,
                                   TDebugStrProc aDebugStrProc, std::shared_ptr<platform::IFileSystem> fs)
    : FQueueSize(aQueueSize), FFileSystem(fs ? std::move(fs) : platform::CurrentFileSystem()) {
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
    FQueuedWriteFileThread.reset(new TQueuedWriteFileThread(this));
  }
}

TIntf<ITransportStream> TQueuedWriteFile::Create(const std::string& aFileName, int32_t aFileLimit,
                                                 int32_t aArchiveFiles, int32_t aQueueSize,
                                                 TQueuedWriteFileOptions aOptions, TDebugStrProc aDebugStrProc,
                                                 std::shared_ptr<platform::IFileSystem> fs) {
  return TIntf<ITransportStream>(new TQueuedWriteFile(aFileName, aFileLimit, aArchiveFiles, aQueueSize, aOptions,
                                                      std::move(aDebugStrProc), std::move(fs)));
}

void TQueuedWriteFile::Destroy() {
  SweepOrphans();
  if (FQueuedWriteFileThread) {
    const uint32_t wait = DestroyWaitMs.load();
    FStartedEvent->WaitFor(wait);
    FQueuedWriteFileThread->Terminate();
    FWritedEvent->SetEvent();
    if (!FQueuedWriteFileThread->WaitFor(wait)) {
      // The thread still runs: it keeps this object, and frees it when it ends.
      Orphan(std::move(FQueuedWriteFileThread));
      if (FEndState.exchange(esOwnerGone) != esThreadDone) return;
      // It ended just now after all.
    }
    FQueuedWriteFileThread.reset();
  }
  delete this;
}

TQueuedWriteFile::~TQueuedWriteFile() {
  // In synchronous mode with qwfoKeepOpened the file is still open here.
  FStream.reset();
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
  const int32_t N = FQueueSize;
  int32_t Result = 0;
  std::lock_guard<platform::TCriticalSection> writer(WriteCs);
  do {
    bool QueueFull = false;
    bool commitFailed = false;
    std::string commitError;
    {
      std::lock_guard<platform::TCriticalSection> queue(cs);
      int32_t SizeToWrite = EmptyQueueSize();
      if (SizeToWrite > 0) {
        if (Count - Result < SizeToWrite) SizeToWrite = Count - Result;
        if (SizeToWrite > 0) {
          int32_t QueueRest = N - FTail;
          if (SizeToWrite >= QueueRest) {
            std::memcpy(&FQueue[FTail], src + Result, static_cast<size_t>(QueueRest));
            SizeToWrite -= QueueRest;
            Result += QueueRest;
            FTail = 0;
          }
          if (SizeToWrite > 0) {
            std::memcpy(&FQueue[FTail], src + Result, static_cast<size_t>(SizeToWrite));
            FTail += SizeToWrite;
            Result += SizeToWrite;
          }
          ZQN_ASSERT(FTail <= N - 1, "Assertion failure", kUnit);
        }
      } else {
        QueueFull = true;
        if (FSpaceEvent) {
          FSpaceSet = false;
          FSpaceEvent->ResetEvent();
        }
        commitFailed = FAsyncCommitError;
        if (commitFailed) commitError = FAsyncCommitErrorMessage;
      }
    }
    if (FOptions.Contains(qwfoTestMode)) commit();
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
        if (Result > 0) SomethingWrited();
        WaitQueueEmpty();
      }
    }
  } while (Result < Count);
  SomethingWrited();
  return Result;
}

// ---- The flush ---------------------------------------------------------------------------

int32_t TQueuedWriteFile::FileWrite(int32_t from, int32_t count) {
  if (!FStream || count <= 0) return 0;
  int32_t w = FStream->Write(&FQueue[from], count);
  if (w < count) FLastWriteError = platform::GetLastSystemError();
  return w < 0 ? 0 : std::min(w, count);
}

bool TQueuedWriteFile::commit() {
  const int32_t N = FQueueSize;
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
  bool wroteNothing = false;
  bool shortWrap = false;
  try {
    if (!FStream) {
      NeedRename = CreateStream();
      if (NeedRename) {
        FStream.reset();
        RenameFiles();
        NeedRename = false;
        CreateStream();
      }
    }
    int32_t Writed = 0;
    do {
      int32_t QueueRest = N - FHead;
      if (ToWrite > QueueRest) {
        Writed = FileWrite(FHead, QueueRest);
        std::lock_guard<platform::TCriticalSection> queue(cs);
        FHead += Writed;
        if (FHead >= N) {
          ZQN_ASSERT(FHead == N, "Assertion failure", kUnit);
          FHead = 0;
          ToWrite = FullQueueSize();
        } else {
          // A short write of the piece up to the end of the ring ends this flush.
          shortWrap = true;
          wroteNothing = Writed == 0;
          if (Writed > 0) QueueFreed();
          break;
        }
      }
      Writed = FileWrite(FHead, ToWrite);
      {
        std::lock_guard<platform::TCriticalSection> queue(cs);
        FHead += Writed;
        if (FHead >= N) {
          ZQN_ASSERT(FHead == N, "Assertion failure", kUnit);
          FHead = 0;
        }
        if (Writed > 0) QueueFreed();
        ToWrite = FullQueueSize();
      }
      if (Writed == 0) wroteNothing = true;
      NeedRename = CheckNeedRename();
    } while (ToWrite != 0 && Writed != 0 && !NeedRename);
  } catch (...) {
    if (!FOptions.Contains(qwfoKeepOpened) || NeedRename) FStream.reset();
    throw;
  }
  if (!FOptions.Contains(qwfoKeepOpened) || NeedRename) FStream.reset();
  if (shortWrap) return !wroteNothing;
  if (NeedRename) RenameFiles();
  {
    std::lock_guard<platform::TCriticalSection> queue(cs);
    FAsyncCommitError = false;
  }
  return !wroteNothing;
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
    : FQueuedWriteFile(owner), FThread("queued file writer", [this](const platform::TStopToken&) { Execute(); }) {}

void TQueuedWriteFileThread::Execute() {
  TQueuedWriteFile* f = FQueuedWriteFile;
  f->FStartedEvent->SetEvent();
  while (!Terminated()) {
    f->FWritedEvent->WaitFor(platform::INFINITE_WAIT);
    // From here on a new write must signal again: this pass may miss its bytes.
    f->FWritedPending.store(false);
    // Woken to stop: the last flush follows at once, with no pause after a failure.
    f->AsyncCommit(!Terminated());
  }
  f->AsyncCommit(false);
  f->FStream.reset();
  if (f->FEndState.exchange(TQueuedWriteFile::esThreadDone) == TQueuedWriteFile::esOwnerGone) delete f;
}

bool TQueuedWriteFile::CreateStream() {
  platform::IFileSystem& fs = *FFileSystem;
  platform::TFileInfo info;
  if (!fs.FindFile(FFileName, &info)) {
    fs.ForceDirectories(platform::ExtractFilePath(FFileName));
    FStream = fs.CreateShared(FFileName);
    if (!FStream) {
      int err = platform::GetLastSystemError();
      throw EFileStreamError(Format("Cannot create file \"%s\". %s. Check that its folder can be written to; the "
                                    "queued lines are kept and written once the file can be made.",
                                    FFileName, platform::SystemErrorText(err)));
    }
    // Should another process have made the file meanwhile, its bytes stay.
    FStream->SeekEnd();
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
    throw EFileStreamError(Format("Cannot open file \"%s\". %s. Check that no other program holds it locked; the "
                                  "queued lines are kept and written once it can be opened.",
                                  FFileName, platform::SystemErrorText(err)));
  }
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

// ---- Names -------------------------------------------------------------------------------

std::string TQueuedWriteFile::MainLogFileName() const { return platform::ExpandFileName(FFileName); }

int32_t ZQN_STDCALL TQueuedWriteFile::GetMainLogFileName(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(MainLogFileName(), Buffer, BufLen);
}

int32_t ZQN_STDCALL TQueuedWriteFile::GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) {
  return CopyOut(ArchiveLogFilesMask(), Buffer, BufLen);
}

std::string TQueuedWriteFile::NameExt() const {
  return FOptions.Contains(qwfoAppendArchiveExt) ? std::string() : platform::ExtractFileExt(FFileName);
}

std::string TQueuedWriteFile::NameOnly() const {
  return FOptions.Contains(qwfoAppendArchiveExt) ? FFileName : platform::ChangeFileExt(FFileName, "");
}

std::string TQueuedWriteFile::NumberedName(int32_t i) const {
  std::string r = NameOnly() + Format(".tx%d", i);
  if (FOptions.Contains(qwfoZip)) r += ".zip";
  return r;
}

std::string TQueuedWriteFile::ArchiveLogFilesMask() const {
  if (FArchiveFiles == 0) return FFileName + ".bak";
  std::string r;
  if (FOptions.Contains(qwfoNewNaming)) {
    r = Format("%s.*%s", NameOnly(), NameExt());
  } else {
    r = NameOnly() + (FArchiveFiles > 99 ? ".tx???" : FArchiveFiles >= 10 ? ".tx??" : ".tx?");
  }
  if (FOptions.Contains(qwfoZip)) r += ".zip";
  return r;
}

// ---- Rotation ----------------------------------------------------------------------------

bool TQueuedWriteFile::CheckNeedRename() {
  if (!FStream) return false;
  if (FFileLimit > 0 && FStream->Size() > FFileLimit) return true;
  if (FOptions.Contains(qwfoSwitchByDate) && NowDateTime() - FStreamOpenDate >= 1.0) return true;
  return false;
}

void TQueuedWriteFile::RenameFiles() {
  platform::IFileSystem& fs = *FFileSystem;
  fs.ForceDirectories(platform::ExtractFilePath(FFileName));
  if (FArchiveFiles <= 0) {
    const std::string bak = FFileName + ".bak";
    if (fs.FindFile(bak, nullptr)) fs.DeleteFile(bak);
    fs.RenameFile(FFileName, bak);
  } else if (FOptions.Contains(qwfoNewNaming)) {
    RenameFilesNewNaming();
  } else {
    RenameFilesOldNaming();
  }
}

void TQueuedWriteFile::RenameFilesOldNaming() {
  platform::IFileSystem& fs = *FFileSystem;
  const int32_t N = FArchiveFiles;
  const bool zip = FOptions.Contains(qwfoZip);
  // The archive is written before the generations move, so that a failing archive step
  // leaves every older archive where it was.
  const std::string pending = FFileName + ".zip.tmp";
  if (zip) {
    ZipNewArchive(fs, pending, platform::ExtractFileName(FFileName), FFileName);
  }
  std::string NewName = NumberedName(N);
  fs.DeleteFile(NewName);
  for (int32_t i = N - 1; i >= 1; --i) {
    std::string OldName = NumberedName(i);
    fs.RenameFile(OldName, NewName);
    NewName = OldName;
  }
  if (zip) {
    if (fs.RenameFile(pending, NewName)) {
      fs.DeleteFile(FFileName);
    } else {
      // The log stays and is rotated again by the next flush.
      fs.DeleteFile(pending);
    }
  } else {
    fs.RenameFile(FFileName, NewName);
  }
}

void TQueuedWriteFile::RenameFilesNewNaming() {
  platform::IFileSystem& fs = *FFileSystem;
  const std::string ext = NameExt();
  const std::string nameOnly = NameOnly();
  const std::string dateStr = FormatDateYYYYMMDD(FStreamOpenDate + 0.0001);
  DebugStr("to rename FStreamOpenDate=" + dateStr);
  const bool zip = FOptions.Contains(qwfoZip);
  const std::string dayArchive = Format("%s.%s%s.zip", nameOnly, dateStr, ext);

  size_t limitCount = static_cast<size_t>(FArchiveFiles - 1);
  if (zip && fs.FindFile(dayArchive, nullptr)) limitCount = static_cast<size_t>(FArchiveFiles);

  std::vector<std::string> files;
  EnumFiles(fs, ArchiveLogFilesMask(), &files);
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  size_t first = 0;
  while (files.size() - first > limitCount) fs.DeleteFile(files[first++]);
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(first));

  if (zip) {
    ZipAddToArchive(
        fs, dayArchive,
        [&](int32_t count, bool existed) {
          return platform::ExtractFileName(existed ? Format("%s.%s_%d%s", nameOnly, dateStr, count, ext)
                                                   : Format("%s.%s%s", nameOnly, dateStr, ext));
        },
        FFileName);
    fs.DeleteFile(FFileName);
    return;
  }
  for (int32_t n = 0;; ++n) {
    std::string candidate = n == 0 ? Format("%s.%s%s", nameOnly, dateStr, ext)
                                   : Format("%s.%s_%d%s", nameOnly, dateStr, n, ext);
    bool taken = std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return strcasecmp(f.c_str(), candidate.c_str()) == 0;
    });
    if (!taken) {
      fs.RenameFile(FFileName, candidate);
      return;
    }
  }
}

}  // namespace zqn
