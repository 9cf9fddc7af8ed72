// The writer thread of a queued write file: it sleeps until bytes are queued, then runs
// the file's flush. It owns its thread and the events that wake it; the thread holds
// these itself, so that it can run on alone when its owner can wait no longer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/threads.h"

namespace zqn {

class TQueueWriter {
 public:
  // One flush; false when it failed. The writer then pauses up to 2,000 ms before the next
  // try, unless bytes arrive or it is asked to stop.
  using TFlush = std::function<bool()>;
  // The body's last act, whichever way it ends (after the last flush).
  using TDone = std::function<void()>;
  // An exception left the body: nothing will flush any more.
  using TStopped = std::function<void(const std::string& what)>;

  // Starts the thread at once. What the callbacks use must outlive the thread (see Stop).
  TQueueWriter(const std::string& name, TFlush flush, TDone done, TStopped stopped);
  TQueueWriter(const TQueueWriter&) = delete;
  TQueueWriter& operator=(const TQueueWriter&) = delete;

  // Bytes were queued: the thread is to flush. A burst of calls sets the event once.
  void Signal();
  // Waits up to waitMs for the thread to begin, asks it to stop after one last flush and
  // waits up to waitMs for its end. False when it has not ended: it then runs on alone and
  // this object may go at once.
  bool Stop(uint32_t waitMs);

 private:
  struct TState {
    platform::TEvent Written{false, false};  // auto reset: bytes were queued
    platform::TEvent Started{true, false};   // set as the thread begins
    // A wake-up is on its way: set by Signal as it sets Written, cleared by the thread as
    // it wakes. Apart from the events, which callers touch on every Write.
    alignas(64) std::atomic<bool> Pending{false};
  };
  static void Execute(TState& s, const TFlush& flush, const TDone& done, const TStopped& stopped,
                      const platform::TStopToken& stop);

  std::shared_ptr<TState> FState;
  platform::TThread FThread;
};

}  // namespace zqn
