// What tests ask the system about their own process: how many threads it runs, whether it
// holds a file open, and its environment as the libraries it loaded read it. One
// implementation per system (ProcessProbe_posix.cpp reads /proc, ProcessProbe_win32.cpp
// asks the system's snapshot and sharing rules).
#pragma once

#include <string>

namespace zqn {
namespace testprobe {

// Threads of this process now.
int ProcessThreadCount();
// True while this process holds the file open.
bool FileHeldOpen(const std::string& path);
// Sets the environment variable (nullptr removes it) for this process and for getenv in
// the libraries it loaded. Windows keeps no empty variables: "" removes it there too.
void SetVariable(const std::string& name, const char* value);

}  // namespace testprobe
}  // namespace zqn
