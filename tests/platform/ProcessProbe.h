// What tests ask the system about their own process: how many threads it runs and whether
// it holds a file open. One implementation per system (ProcessProbe_posix.cpp reads /proc,
// ProcessProbe_win32.cpp asks the system's snapshot and sharing rules).
#pragma once

#include <string>

namespace zqn {
namespace testprobe {

// Threads of this process now.
int ProcessThreadCount();
// True while this process holds the file open.
bool FileHeldOpen(const std::string& path);

}  // namespace testprobe
}  // namespace zqn
