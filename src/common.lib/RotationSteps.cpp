// The moves of a rotation, and how the queued write file rotates its log with them; see
// RotationSteps.h. What is moved where is the planner's (RotationPlanner.h).
#include "common.lib/RotationSteps.h"

#include <algorithm>
#include <atomic>

#include "common.lib/QueuedWriteFile.h"
#include "common.lib/ZipArchives.h"
#include "platform/platform.h"
#include "standart/Format.h"

namespace zqn {

namespace {

// Numbers that no other rotation of this process gives, and that a later run is unlikely
// to meet again (a name still taken by a file on its way out is passed over anyway).
uint32_t NextAsideNumber() {
  static std::atomic<uint32_t> next{platform::GetTickCount()};
  return next.fetch_add(1);
}

}  // namespace

bool TRotationMoves::Move(const std::string& from, const std::string& to) {
  if (fs_.RenameFile(from, to)) {
    done_.emplace_back(from, to);
    return true;
  }
  Held(from);
  return false;
}

bool TRotationMoves::MoveAside(const std::string& path) {
  if (!fs_.FindFile(path, nullptr)) return true;
  std::string aside = names_.Aside(NextAsideNumber());
  while (fs_.FindFile(aside, nullptr)) aside = names_.Aside(NextAsideNumber());
  if (!Move(path, aside)) return false;
  aside_.push_back(aside);
  return true;
}

void TRotationMoves::Held(const std::string& path) {
  held_ = path;
  heldError_ = platform::GetLastSystemError();
}

void TRotationMoves::TakeBack() {
  for (auto m = done_.rbegin(); m != done_.rend(); ++m) fs_.RenameFile(m->second, m->first);
  done_.clear();
  aside_.clear();
}

std::vector<std::string> TRotationMoves::Keep() {
  done_.clear();
  return std::move(aside_);
}

bool MakeRotation(platform::IFileSystem& fs, const std::vector<TRotationStep>& steps, TRotationMoves& moves) {
  std::string written;  // an archive written for this rotation and not yet in its place
  bool made = true;
  for (const TRotationStep& s : steps) {
    switch (s.Kind) {
      case TRotationStep::rsAside:
        made = moves.MoveAside(s.From);
        break;
      case TRotationStep::rsMove:
        made = moves.Move(s.From, s.To);
        break;
      case TRotationStep::rsMoveIfThere:
        made = !fs.FindFile(s.From, nullptr) || moves.Move(s.From, s.To);
        break;
      case TRotationStep::rsZipNew:
        ZipNewArchive(fs, s.To, s.Item, s.From);
        written = s.To;
        break;
      case TRotationStep::rsZipAdd:
        ZipAddToArchive(fs, s.To, s.ItemOf, s.From);
        break;
    }
    if (!made) break;
  }
  if (!made) {
    moves.TakeBack();
    if (!written.empty()) fs.DeleteFile(written);
  }
  return made;
}

// ---- The queued write file's rotation ----------------------------------------------------

bool TQueuedWriteFile::CheckNeedRename() { return FStream && FPlanner.Due(FStream->Size(), FStreamOpenDate); }

bool TQueuedWriteFile::RenameFiles() {
  platform::IFileSystem& fs = *FFileSystem;
  // A handle held for the end of the process would follow the log under its new name.
  FEndFile.LetGo();
  fs.ForceDirectories(platform::ExtractFilePath(FFileName));
  // Another writer of the same log (an object of this process or another process) may
  // have rotated it since this one found it due: the log under the name is then a new
  // one, and rotating it as well would push the generation just made out of those kept.
  if (!FPlanner.DueByName(fs, FStreamOpenDate)) return true;
  TRotationMoves moves(fs, FPlanner.Names());
  // The log first: when it cannot move, no other file has moved yet.
  bool made = fs.CanMove(FFileName);
  if (!made) {
    moves.Held(FFileName);
  } else {
    made = MakeRotation(fs, FPlanner.Plan(fs, FStreamOpenDate, FDebugStrProc), moves);
  }
  if (!made) {
    NoteHeld(moves.HeldFile(), moves.HeldError());
    return false;
  }
  FHeldNoted = false;
  DisposeAside(moves.Keep());
  return true;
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
  if (!FPendingNotice.empty() && FRing.PutNotice(FPendingNotice)) FPendingNotice.clear();
}

void TQueuedWriteFile::DisposeAside(std::vector<std::string> files) {
  platform::IFileSystem& fs = *FFileSystem;
  // The last rotation's helper has long finished; what it could not delete, and what a run
  // that ended in the middle of a rotation left, is found again here.
  FDisposer.reset();
  std::vector<std::string> leftovers;
  EnumFiles(fs, FPlanner.Names().AsideMask(), &leftovers);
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
