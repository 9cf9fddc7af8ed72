// The system's thread under TThread. On Windows a thread holds a reference to the
// library's module from before it starts until its last instruction, where it gives it
// back with the system's call that frees a library and ends the thread in one: a host that
// frees the library while a thread of it still runs leaves the code mapped until that
// thread has ended (modulelife.h tells the rest of the module's references). POSIX threads
// are the C++ runtime's.
#pragma once

#include <functional>
#include <memory>

namespace zqn {
namespace platform {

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
