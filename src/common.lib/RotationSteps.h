// The moves of one rotation, made in the order the planner gave them. A rotation either
// makes every move, or takes back those it made, newest first, and leaves the log to grow
// and be rotated later: another program that holds one of the files (a reader that did
// not share deletion) costs no archive. A file to be deleted moves aside first (to
// ~titles.log.<n>.del), so that a reader holding it with shared deletion keeps neither its
// name nor the shift busy; the files moved aside are deleted only once the rotation is made.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common.lib/RotationNames.h"
#include "common.lib/RotationPlanner.h"
#include "platform/files.h"

namespace zqn {

// The moves made so far. Unless they are kept, they are taken back, newest first, also
// when an exception leaves the rotation.
class TRotationMoves {
 public:
  TRotationMoves(platform::IFileSystem& fs, const TRotationNames& names) : fs_(fs), names_(names) {}
  ~TRotationMoves() { TakeBack(); }
  TRotationMoves(const TRotationMoves&) = delete;
  TRotationMoves& operator=(const TRotationMoves&) = delete;

  // Moves from to to; false when it cannot be done (HeldFile() then names from).
  bool Move(const std::string& from, const std::string& to);
  // Moves a file that is to be deleted to an aside name; nothing to do when there is no
  // such file (a folder of that name stays where it is).
  bool MoveAside(const std::string& path);
  // Notes path as the file that stopped the rotation, with the system's error.
  void Held(const std::string& path);
  const std::string& HeldFile() const { return held_; }
  int HeldError() const { return heldError_; }

  void TakeBack();
  // The rotation is made: the moves stay, and the files moved aside are the caller's.
  std::vector<std::string> Keep();

 private:
  platform::IFileSystem& fs_;
  const TRotationNames& names_;
  std::vector<std::pair<std::string, std::string>> done_;
  std::vector<std::string> aside_;
  std::string held_;
  int heldError_ = 0;
};

// Makes the steps in order. False when a move could not be made: then every move is taken
// back (an archive written for it is deleted) and moves names the held file. An archive
// that cannot be written raises EFileStreamError, with the moves taken back as well.
bool MakeRotation(platform::IFileSystem& fs, const std::vector<TRotationStep>& steps, TRotationMoves& moves);

}  // namespace zqn
