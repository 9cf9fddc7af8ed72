// Threads of the library. A thread runs a body that its owner holds and joins: the owner
// keeps the TThread as its last member, so the thread has ended before anything the body
// uses goes away. The body sees a stop token; an exception that escapes it is reported,
// with the thread's name, where the owner said, and never dropped silently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zqn {
namespace platform {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// What a body asks of its thread while it runs.
class TStopToken {
 public:
  bool StopRequested() const;

 private:
  friend class TThread;
  struct TState;
  explicit TStopToken(std::shared_ptr<TState> s) : s_(std::move(s)) {}
  std::shared_ptr<TState> s_;
};

using TThreadBody = std::function<void(const TStopToken&)>;
// Receives the thread's name and the text of the exception that escaped its body.
using TThreadErrorSink = std::function<void(const std::string& threadName, const std::string& what)>;

class TThread {
 public:
  // Starts the body at once. Every thread begins with the library's floating-point state.
  // Without a sink, escaped exceptions are written to the standard error stream.
  TThread(std::string name, TThreadBody body, TThreadErrorSink onError = nullptr);
  // Requests the stop and waits for the end (unless detached).
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  const std::string& Name() const { return name_; }
  void RequestStop();
  bool StopRequested() const;
  // True once the body has returned (or ended by an exception).
  bool Finished() const;
  // Waits for the end of the body and joins it; false when the time ran out first.
  bool WaitFor(uint32_t timeoutMs = kWaitForever);
  // Lets the thread run on alone when its owner can wait no longer; the body must then
  // own what it uses.
  void Detach();
  // True when called on this thread itself.
  bool IsCurrent() const;

 private:
  struct TImpl;
  std::string name_;
  std::shared_ptr<TStopToken::TState> state_;
  std::unique_ptr<TImpl> impl_;
};

// The system's component library for the calling thread, where the system has one
// (nothing on POSIX). The sender thread calls these at its start and end.
void InitThreadComponentModel();
void DoneThreadComponentModel();

}  // namespace platform
}  // namespace zqn
