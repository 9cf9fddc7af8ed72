// When the queued write file is rotated, and the steps of each naming scheme; the names
// themselves are in RotationNames. A rotation either moves every file it has to, or puts
// back what it moved and leaves the log to grow and be rotated later: another program
// that holds one of the files (a reader that did not share deletion) costs no archive.
// The steps, for N generations kept under the old naming:
//   1. the log must be movable; otherwise nothing is touched;
//   2. the oldest generation moves to a name of its own (~titles.log.<n>.del), so that a
//      reader holding it with shared deletion keeps neither its name nor the shift busy;
//   3. every other generation moves one number up, from N - 1 down to 1;
//   4. the log becomes generation 1 (or its archive does, and the log moves aside);
//   5. only then are the files moved aside deleted, off the writer thread.
// A move that fails at 2 to 4 takes back the moves before it, newest first.
#include <algorithm>
#include <atomic>

#include "common.lib/QueuedWriteFile.h"
#include "common.lib/ZipArchives.h"
#include "platform/platform.h"
#include "standart/Format.h"

namespace zqn {

// The moves of one rotation, in the order they were made. Unless the rotation is kept,
// they are taken back, newest first, also when an exception leaves it.
class TRotationMoves {
 public:
  TRotationMoves(platform::IFileSystem& fs, const TRotationNames& names) : fs_(fs), names_(names) {}
  ~TRotationMoves() { TakeBack(); }
  TRotationMoves(const TRotationMoves&) = delete;
  TRotationMoves& operator=(const TRotationMoves&) = delete;

  // Moves from to to; false when it cannot be done (Held() then names from).
  bool Move(const std::string& from, const std::string& to) {
    if (fs_.RenameFile(from, to)) {
      done_.emplace_back(from, to);
      return true;
    }
    Held(from);
    return false;
  }

  // Moves a file that is to be deleted to an aside name; nothing to do when there is no
  // such file (a folder of that name stays where it is).
  bool MoveAside(const std::string& path) {
    if (!fs_.FindFile(path, nullptr)) return true;
    std::string aside = names_.Aside(NextAsideNumber());
    while (fs_.FindFile(aside, nullptr)) aside = names_.Aside(NextAsideNumber());
    if (!Move(path, aside)) return false;
    aside_.push_back(aside);
    return true;
  }

  void Held(const std::string& path) {
    held_ = path;
    heldError_ = platform::GetLastSystemError();
  }
  const std::string& HeldFile() const { return held_; }
  int HeldError() const { return heldError_; }

  void TakeBack() {
    for (auto m = done_.rbegin(); m != done_.rend(); ++m) fs_.RenameFile(m->second, m->first);
    done_.clear();
    aside_.clear();
  }

  // The rotation is made: the moves stay, and the files moved aside are the caller's.
  std::vector<std::string> Keep() {
    done_.clear();
    return std::move(aside_);
  }

 private:
  // Numbers that no other rotation of this process gives, and that a later run is unlikely
  // to meet again (a name still taken by a file on its way out is passed over anyway).
  static uint32_t NextAsideNumber() {
    static std::atomic<uint32_t> next{platform::GetTickCount()};
    return next.fetch_add(1);
  }

  platform::IFileSystem& fs_;
  const TRotationNames& names_;
  std::vector<std::pair<std::string, std::string>> done_;
  std::vector<std::string> aside_;
  std::string held_;
  int heldError_ = 0;
};

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) { return platform::CompareTextAZ(a, b) < 0; }

bool SameIgnoringCase(const std::string& a, const std::string& b) { return platform::CompareTextAZ(a, b) == 0; }

// The bak scheme: the one older copy goes, the log takes its name.
bool RotateToBak(TRotationMoves& moves, const TRotationNames& names) {
  return moves.MoveAside(names.BakName()) && moves.Move(names.FileName, names.BakName());
}

}  // namespace

TRotationNames TQueuedWriteFile::Names() const {
  TRotationNames n;
  n.FileName = FFileName;
  n.ArchiveFiles = FArchiveFiles;
  n.Zip = FOptions.Contains(qwfoZip);
  n.NewNaming = FOptions.Contains(qwfoNewNaming);
  n.WholeNameStem = FOptions.Contains(qwfoAppendArchiveExt);
  return n;
}

bool TQueuedWriteFile::CheckNeedRename() {
  if (!FStream) return false;
  if (FFileLimit > 0 && FStream->Size() > FFileLimit) return true;
  if (FOptions.Contains(qwfoSwitchByDate) && NowDateTime() - FStreamOpenDate >= 1.0) return true;
  return false;
}

bool TQueuedWriteFile::RenameFiles() {
  platform::IFileSystem& fs = *FFileSystem;
  // A handle held for the end of the process would follow the log under its new name.
  FEndFile.LetGo();
  fs.ForceDirectories(platform::ExtractFilePath(FFileName));
  const TRotationNames names = Names();
  TRotationMoves moves(fs, names);
  // The log first: when it cannot move, no other file has moved yet.
  bool made = fs.CanMove(FFileName);
  if (!made) {
    moves.Held(FFileName);
  } else if (FArchiveFiles <= 0) {
    made = RotateToBak(moves, names);
  } else if (FOptions.Contains(qwfoNewNaming)) {
    made = RenameFilesNewNaming(moves);
  } else {
    made = RenameFilesOldNaming(moves);
  }
  if (!made) {
    NoteHeld(moves.HeldFile(), moves.HeldError());
    return false;
  }
  FHeldNoted = false;
  DisposeAside(moves.Keep());
  return true;
}

bool TQueuedWriteFile::RenameFilesOldNaming(TRotationMoves& moves) {
  platform::IFileSystem& fs = *FFileSystem;
  const TRotationNames names = Names();
  // With Zip the archive is written before anything moves: one that fails leaves every
  // older archive where it was.
  const std::string pending = FFileName + ".zip.tmp";
  if (names.Zip) ZipNewArchive(fs, pending, platform::ExtractFileName(FFileName), FFileName);
  // Generation N goes, each other one moves a number up, and the log (or its archive)
  // becomes generation 1; with Zip the log's bytes are in the archive, and the log goes
  // the way of the oldest generation.
  bool made = moves.MoveAside(names.Numbered(FArchiveFiles));
  for (int32_t i = FArchiveFiles - 1; made && i >= 1; --i) {
    const std::string older = names.Numbered(i);
    made = !fs.FindFile(older, nullptr) || moves.Move(older, names.Numbered(i + 1));
  }
  if (!names.Zip) return made && moves.Move(FFileName, names.Numbered(1));
  made = made && moves.Move(pending, names.Numbered(1)) && moves.MoveAside(FFileName);
  if (!made) {
    moves.TakeBack();
    fs.DeleteFile(pending);
  }
  return made;
}

bool TQueuedWriteFile::RenameFilesNewNaming(TRotationMoves& moves) {
  platform::IFileSystem& fs = *FFileSystem;
  const TRotationNames names = Names();
  const std::string dateStr = FormatDateYYYYMMDD(FStreamOpenDate + 0.0001);
  DebugStr("to rename FStreamOpenDate=" + dateStr);
  const std::string dayArchive = names.DayArchive(dateStr);

  size_t limitCount = static_cast<size_t>(FArchiveFiles - 1);
  if (names.Zip && fs.FindFile(dayArchive, nullptr)) limitCount = static_cast<size_t>(FArchiveFiles);
  // The oldest days sort first; they go until limitCount are left.
  std::vector<std::string> files;
  EnumFiles(fs, names.Mask(), &files);
  std::sort(files.begin(), files.end(), LessIgnoringCase);
  size_t first = 0;
  while (files.size() - first > limitCount)
    if (!moves.MoveAside(files[first++])) return false;
  files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(first));

  if (names.Zip) {
    // An archive that cannot be written raises: the pruned files come back.
    ZipAddToArchive(
        fs, dayArchive,
        [&](int32_t count, bool existed) {
          return platform::ExtractFileName(existed ? names.Dated(dateStr, count) : names.Dated(dateStr));
        },
        FFileName);
    return moves.MoveAside(FFileName);
  }
  // The first name of the day that is not taken.
  std::string candidate = names.Dated(dateStr);
  for (int32_t n = 1;
       std::any_of(files.begin(), files.end(), [&](const std::string& f) { return SameIgnoringCase(f, candidate); });
       ++n)
    candidate = names.Dated(dateStr, n);
  return moves.Move(FFileName, candidate);
}

void TQueuedWriteFile::NoteHeld(const std::string& held, int systemError) {
  if (FHeldNoted || !FNoticeProc) return;
  FHeldNoted = true;
  FPendingNotice = FNoticeProc(Format(
      "The log file \"%s\" was not rotated: \"%s\" cannot be moved. %s. Another program may hold it open without "
      "sharing its deletion; close it there. The log grows on and is rotated with its next lines.",
      FFileName, held, platform::SystemErrorText(systemError)));
  QueuePendingNotice();
}

void TQueuedWriteFile::QueuePendingNotice() {
  if (FPendingNotice.empty()) return;
  const int32_t n = static_cast<int32_t>(std::min<size_t>(FPendingNotice.size(), INT32_MAX));
  std::lock_guard<platform::TCriticalSection> queue(cs);
  if (FMessageSplit || EmptyQueueSize() < n) return;
  CopyIn(reinterpret_cast<const uint8_t*>(FPendingNotice.data()), n);
  FPendingNotice.clear();
}

void TQueuedWriteFile::DisposeAside(std::vector<std::string> files) {
  platform::IFileSystem& fs = *FFileSystem;
  // The last rotation's helper has long finished; what it could not delete, and what a run
  // that ended in the middle of a rotation left, is found again here.
  FDisposer.reset();
  std::vector<std::string> leftovers;
  EnumFiles(fs, Names().AsideMask(), &leftovers);
  for (std::string& f : leftovers)
    if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(std::move(f));
  if (files.empty()) return;
  if (FOptions.Contains(qwfoTestMode)) {
    for (const std::string& f : files) fs.DeleteFile(f);
    return;
  }
  // Deleting a generation of several MiB takes the file system a while; the writer goes
  // on meanwhile.
  std::shared_ptr<platform::IFileSystem> keep = FFileSystem;
  FDisposer.reset(new platform::TThread("rotated file remover " + FFileName,
                                        [keep, files](const platform::TStopToken&) {
                                          for (const std::string& f : files) keep->DeleteFile(f);
                                        }));
}

}  // namespace zqn
