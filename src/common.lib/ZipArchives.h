// The ZIP archives that rotated logs may go into. Item names are bare file names. Every
// failure raises EFileStreamError and leaves the source file alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common.lib/fileutls.h"
#include "platform/files.h"

namespace zqn {

// Writes a new archive at archivePath (replacing a file of that name) holding one item.
void ZipNewArchive(platform::IFileSystem& fs, const std::string& archivePath, const std::string& itemName,
                   const std::string& sourceFile);
// Adds sourceFile to the archive at archivePath, creating the archive when there is none.
// itemName is asked with the number of items already there and whether the archive existed.
// The archive is replaced only once the new one is complete.
void ZipAddToArchive(platform::IFileSystem& fs, const std::string& archivePath,
                     const std::function<std::string(int32_t count, bool existed)>& itemName,
                     const std::string& sourceFile);

}  // namespace zqn
