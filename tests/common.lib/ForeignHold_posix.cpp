// The foreign hold on POSIX: the fault file system's refused move; see ForeignHold.h.
#include "common.lib/ForeignHold.h"

namespace zqn {
namespace testing_files {

TForeignHold::TForeignHold(TFaultFileSystem& fs, const std::string& path, bool sharedDeletion) : fs_(fs) {
  if (!sharedDeletion) fs_.FailRename([path](const std::string& from) { return from == path; });
}

std::string TForeignHold::Read() { return ""; }

void TForeignHold::Release() { fs_.FailRename(nullptr); }

}  // namespace testing_files
}  // namespace zqn
