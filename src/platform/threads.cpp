// Threads (see threads.h): the same code on every target, over the system's threads of
// nativethread.h.
#include "platform/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/FloatState.h"
#include "platform/hostcall.h"
#include "platform/nativethread.h"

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
  TNativeThread th;
};

namespace {

void ReportToStdErr(const std::string& name, const std::string& what) {
  std::fprintf(stderr, "Thread \"%s\" ended by an exception: %s\n", name.c_str(), what.c_str());
}

}  // namespace

TThread::TThread(std::string name, TThreadBody body, TThreadErrorSink onError)
    : name_(std::move(name)), state_(std::make_shared<TStopToken::TState>()), impl_(new TImpl) {
  if (!onError) onError = ReportToStdErr;
  // The host's floating-point words of the starting thread serve the new thread's calls
  // into the host.
  const TFloatState host = HostFloatState();
  impl_->th.Start([name = name_, state = state_, body = std::move(body), onError = std::move(onError), host] {
    MarkLibraryThread();
    SetHostFloatState(host);
    SetLibraryFloatState();
    try {
      body(TStopToken(state));
    } catch (const std::exception& e) {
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
      std::lock_guard<std::mutex> g(state->m);
      state->finished = true;
    }
    state->cv.notify_all();
  });
}

TThread::~TThread() {
  RequestStop();
  if (impl_->th.Joinable()) impl_->th.Join();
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
      state_->cv.wait(g, done);
    } else if (!state_->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), done)) {
      return false;
    }
  }
  if (impl_->th.Joinable() && !IsCurrent()) impl_->th.Join();
  return true;
}

void TThread::Detach() {
  if (impl_->th.Joinable()) impl_->th.Detach();
}

bool TThread::IsCurrent() const { return impl_->th.IsCurrent(); }

}  // namespace platform
}  // namespace zqn
