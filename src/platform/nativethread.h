// The system's thread under TThread. On Windows a thread holds a reference to the
// library's module from before it starts until its last instruction, where it gives it
// back with the system's call that frees a library and ends the thread in one: a host that
// frees the library while a thread of it still runs (it must not, some do on their way
// out) leaves the code mapped until that thread has ended. POSIX threads are the C++
// runtime's.
#pragma once

#include <functional>
#include <memory>

namespace zqn {
namespace platform {

// A host that frees the library and only then releases its last object has the object's
// end, on the host's thread, stop the threads whose references kept the code mapped: the
// last of them would unmap it under the host's thread, still inside the object's end. The
// object's end therefore parks a reference of the module's own first; DONEDLL, during which
// the host holds the library itself, gives back every parked one. A host that never calls
// DONEDLL leaves the library loaded. Both do nothing off Windows.
void ParkModuleReference() noexcept;
void GiveBackParkedModuleReferences() noexcept;

class TNativeThread {
 public:
  TNativeThread();
  // Joins nothing: the owner joins or detaches first.
  ~TNativeThread();
  TNativeThread(const TNativeThread&) = delete;
  TNativeThread& operator=(const TNativeThread&) = delete;

  // Runs run on a new thread; throws std::system_error when the system makes none.
  void Start(std::function<void()> run);
  bool Joinable() const;
  void Join();
  void Detach();
  bool IsCurrent() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace platform
}  // namespace zqn
