// Another program's hold on a file, as a reader (a tail, an editor) takes it. On Windows a
// second handle: opened without shared deletion it keeps the file from being moved or
// deleted; with shared deletion a deleted file keeps its name taken until the handle
// closes. POSIX has no such hold: there the fault file system refuses to move the file
// instead, and a hold with shared deletion does nothing.
#pragma once

#include <string>

#include "common.lib/test_files.h"

namespace zqn {
namespace testing_files {

class TForeignHold {
 public:
  TForeignHold(TFaultFileSystem& fs, const std::string& path, bool sharedDeletion = false);
  ~TForeignHold() { Release(); }
  TForeignHold(const TForeignHold&) = delete;
  TForeignHold& operator=(const TForeignHold&) = delete;

  // What the held file reads through the hold, from its start ("" where there is no handle).
  std::string Read();
  void Release();

 private:
  TFaultFileSystem& fs_;
  void* handle_ = nullptr;
};

}  // namespace testing_files
}  // namespace zqn
