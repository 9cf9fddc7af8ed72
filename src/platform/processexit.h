// A file that can still be written when the process ends (see modulelife.h for that
// moment). ProcessEnding and AtProcessEnd are the module's lifetime unit's.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/modulelife.h"

namespace zqn {
namespace platform {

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
