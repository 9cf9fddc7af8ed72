// File utilities of the log files: the error of a file that cannot be made, read or
// written, and the directory listing by wildcard. (Date-times are in Calendar.h, the
// archives in ZipArchives.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "standart/stdtypes.h"

namespace zqn {

// A file could not be created, opened, read, written or archived.
class EFileStreamError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFileStreamError"; }
};

// Fills AFiles with folder part of AFileMask + name of every entry (file or folder) that
// matches the mask, in no particular order, and returns their number. AFiles must be given.
int32_t EnumFiles(const std::string& AFileMask, std::vector<std::string>* AFiles);
int32_t EnumFiles(platform::IFileSystem& fs, const std::string& AFileMask, std::vector<std::string>* AFiles);

}  // namespace zqn
