// The end of the process with the library still loaded. When the process ends (the host
// calls ExitProcess, or returns from its main) every other thread is already gone as the
// library hears of it: a lock may still be held by a thread that no longer runs, a wait for
// a thread never ends, and another module may have been torn down. The library module
// notes it here (Windows: its detach at process exit) before the units' shut-down steps
// run, so that they can leave out what is unsafe then, and runs the steps registered for
// that moment.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace zqn {
namespace platform {

bool ProcessEnding() noexcept;

// A step for the end of the process: it takes no lock, waits for nothing and calls nothing
// of another module. Registered at start-up; a few at most.
using TProcessEndStep = void (*)();
void AtProcessEnd(TProcessEndStep step) noexcept;

// Marks the end and runs the steps, in the order they were registered.
void NoteProcessEnding() noexcept;

// A file that can still be appended to at the end of the process: its name is put in the
// system's own form when it is made, so that opening, writing and closing it then
// allocate nothing and take no lock of the process (the file calls that take a path
// allocate on the system's heap, whose lock a killed thread may hold).
//
// Better still, the file's writer keeps it open for the end while the file stays what it
// is (HoldOpen), so that the end writes through that handle without asking the system for
// anything: under Wine a thread killed in the middle of such a request leaves the next
// one, the end's own, broken (its assertion ends the process).
class TEndOfProcessFile {
 public:
  TEndOfProcessFile() = default;
  // path: a full path (UTF-8).
  explicit TEndOfProcessFile(const std::string& path);
  ~TEndOfProcessFile();
  TEndOfProcessFile(const TEndOfProcessFile&) = delete;
  // Takes the other's name and what it holds open.
  TEndOfProcessFile& operator=(TEndOfProcessFile&& other) noexcept;

  // Appends the n bytes: through the handle held open, else by opening the file (made if
  // missing, shared with every other opener) and closing it. False when it could not be
  // opened or took fewer bytes.
  bool Append(const void* data, size_t n) const noexcept;

  // Opens the file, if it exists and nothing is held yet, and keeps it open, shared with
  // every other opener, for appending (Windows; elsewhere nothing is held). One thread at a
  // time (the file's writer); the end may come between any two of its steps.
  void HoldOpen() noexcept;
  // Closes what is held: before the file is renamed, and when opening it by name fails (a
  // file deleted while held stays in the way of a new one on Windows). True when something
  // was held.
  bool LetGo() noexcept;

 private:
  std::atomic<void*> held_{nullptr};  // the handle held open (Windows), or null
#if defined(_WIN32)
  std::u16string name_;  // the system's object name: \??\C:\..., \??\UNC\server\...
#else
  std::string name_;
#endif
};

}  // namespace platform
}  // namespace zqn
