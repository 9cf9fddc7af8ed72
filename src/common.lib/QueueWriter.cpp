// The writer thread of a queued write file; see QueueWriter.h.
#include "common.lib/QueueWriter.h"

namespace zqn {

TQueueWriter::TQueueWriter(const std::string& name, TFlush flush, TDone done, TStopped stopped)
    : FState(std::make_shared<TState>()),
      FThread(name, [state = FState, flush = std::move(flush), done = std::move(done),
                     stopped = std::move(stopped)](const platform::TStopToken& stop) {
        Execute(*state, flush, done, stopped, stop);
      }) {}

void TQueueWriter::Signal() {
  // While a wake-up is on its way, the thread has yet to look at the queue and will find
  // these bytes: the event need not be touched again.
  if (FState->Pending.load()) return;
  if (!FState->Pending.exchange(true)) FState->Written.SetEvent();
}

bool TQueueWriter::Stop(uint32_t waitMs) {
  FState->Started.WaitFor(waitMs);
  FThread.RequestStop();
  FState->Written.SetEvent();
  if (FThread.WaitFor(waitMs)) return true;
  FThread.Detach();
  return false;
}

void TQueueWriter::Execute(TState& s, const TFlush& flush, const TDone& done, const TStopped& stopped,
                           const platform::TStopToken& stop) {
  struct TEnd {
    const TDone& done;
    ~TEnd() {
      if (done) done();
    }
  } end{done};
  try {
    s.Started.SetEvent();
    while (!stop.StopRequested()) {
      s.Written.WaitFor(platform::INFINITE_WAIT);
      // From here on a new write must signal again: this pass may miss its bytes.
      s.Pending.store(false);
      // Woken to stop: the last flush follows at once, with no pause after a failure.
      if (!flush() && !stop.StopRequested()) {
        // Give the disk a moment before the next try; bytes that arrive meanwhile end the
        // pause and are flushed at once.
        if (s.Written.WaitFor(2000) == platform::TWaitResult::wrSignaled) s.Written.SetEvent();
      }
    }
    flush();
  } catch (const std::exception& e) {
    if (stopped) stopped(e.what());
    throw;
  }
}

}  // namespace zqn
