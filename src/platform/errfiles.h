// The few file calls of the reference error library: append a line to a log, size of a
// file, replace one file by another. Kept apart from the log files' file system so that
// the error library depends on nothing but the operating system.
#pragma once

#include <cstdint>
#include <string>

namespace zqn {
namespace platform {

// Appends the bytes in one write to the end of the file, creating it when missing.
bool ErrFileAppend(const std::string& path, const std::string& bytes);
// Size in bytes, -1 when there is no such file.
int64_t ErrFileSize(const std::string& path);
// Moves from over to, replacing an existing to.
bool ErrFileReplace(const std::string& from, const std::string& to);

}  // namespace platform
}  // namespace zqn
