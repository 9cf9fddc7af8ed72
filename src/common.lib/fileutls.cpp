// File utilities of the log files; see fileutls.h.
#include "common.lib/fileutls.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/fileutls";

}  // namespace

int32_t EnumFiles(const std::string& AFileMask, std::vector<std::string>* AFiles) {
  return EnumFiles(platform::RealFileSystem(), AFileMask, AFiles);
}

int32_t EnumFiles(platform::IFileSystem& fs, const std::string& AFileMask, std::vector<std::string>* AFiles) {
  ZQN_ASSERT(AFiles != nullptr, "Assertion failure", kUnit);
  // What the vector held before is dropped, so results of several masks need a vector each.
  AFiles->clear();
  const std::string folder = platform::ExtractFilePath(AFileMask);
  // The folder is put back in front of each entry's name: the mask "logs/a*.log" and an entry
  // "a1.log" give "logs/a1.log".
  for (const platform::TDirEntry& e : fs.ListMatching(AFileMask)) AFiles->push_back(folder + e.Name);
  return static_cast<int32_t>(AFiles->size());
}

}  // namespace zqn
