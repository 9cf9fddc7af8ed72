// Threads (see threads.h), on the C++ runtime's threads: the same code on every target.
#include "platform/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/FloatState.h"

namespace zqn {
namespace platform {

// Shared by the owner and the running body, so that a detached body outlives the owner's
// TThread safely.
struct TStopToken::TState {
  std::atomic<bool> stop{false};
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;  // guarded by m
};

bool TStopToken::StopRequested() const { return s_->stop.load(); }

struct TThread::TImpl {
  std::thread th;
};

namespace {

void ReportToStdErr(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "Thread \"%s\" ended by an exception: %s\n", name.c_str(), what.c_str());
}

}  // namespace

TThread::TThread(std::string name, TThreadBody body, TThreadErrorSink onError)
    : name_(std::move(name)), state_(std::make_shared<TStopToken::TState>()), impl_(new TImpl) {
  if (!onError) onError = ReportToStdErr;
  // The closure copies the name and shares the state instead of capturing this, so a detached body
  // never reaches into a destroyed TThread.
  impl_->th = std::thread([name = name_, state = state_, body = std::move(body), onError = std::move(onError)] {
    SetLibraryFloatState();
    try {
      body(TStopToken(state));
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the whole process through
      // std::terminate, so one thrown by the sink itself stops here.
      try {
        onError(name, e.what());
      } catch (...) {
      }
    } catch (...) {
      try {
        onError(name, "unknown exception");
      } catch (...) {
      }
    }
    {
      // Set under m, so a waiter cannot find it false and then miss the notification before it
      // sleeps.
      std::lock_guard<std::mutex> g(state->m);
      state->finished = true;
    }
    state->cv.notify_all();
  });
}

TThread::~TThread() {
  RequestStop();
  if (impl_->th.joinable()) impl_->th.join();
}

void TThread::RequestStop() { state_->stop.store(true); }
bool TThread::StopRequested() const { return state_->stop.load(); }

bool TThread::Finished() const {
  std::lock_guard<std::mutex> g(state_->m);
  return state_->finished;
}

bool TThread::WaitFor(uint32_t timeoutMs) {
  {
    std::unique_lock<std::mutex> g(state_->m);
    auto done = [this] { return state_->finished; };
    if (timeoutMs == kWaitForever) {
      // The predicate covers a body that finished before the call and spurious wake-ups. With a
      // timeout of 0 the other branch merely polls.
      state_->cv.wait(g, done);
    } else if (!state_->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), done)) {
      return false;
    }
  }
  // Not joinable after an earlier join or Detach, so a repeated call just returns true once the
  // body has finished.
  if (impl_->th.joinable() && !IsCurrent()) impl_->th.join();
  return true;
}

void TThread::Detach() {
  if (impl_->th.joinable()) impl_->th.detach();
}

// After a join or Detach, th holds the empty id, which equals no running thread's, so the result
// is false.
bool TThread::IsCurrent() const { return impl_->th.get_id() == std::this_thread::get_id(); }

}  // namespace platform
}  // namespace zqn
