// The end-of-process write-out of the queued files; see QueueWriteOut.h.
#include "common.lib/QueueWriteOut.h"

#include <atomic>

namespace zqn {

namespace {

// Slots taken and given back with one atomic step each, so that a thread killed at any
// point leaves the table whole.
std::atomic<const TQueueWriteOut*> gRegistered[64] = {};

// How often the write-out tries a ring's lock before it takes the holder for gone.
constexpr int kEndLockTries = 10000;

const bool gWriteOutAtProcessEnd = (platform::AtProcessEnd([] { TQueueWriteOut::WriteOutAll(); }), true);

}  // namespace

TQueueWriteOut::TQueueWriteOut(TQueueRing& ring, const platform::TEndOfProcessFile& file) noexcept
    : FRing(ring), FFile(file) {
  (void)gWriteOutAtProcessEnd;
  for (auto& slot : gRegistered) {
    const TQueueWriteOut* none = nullptr;
    if (slot.compare_exchange_strong(none, this)) return;
  }
}

TQueueWriteOut::~TQueueWriteOut() {
  for (auto& slot : gRegistered) {
    const TQueueWriteOut* self = this;
    if (slot.compare_exchange_strong(self, nullptr)) return;
  }
}

void TQueueWriteOut::WriteOutAll() noexcept {
  for (auto& slot : gRegistered)
    if (const TQueueWriteOut* w = slot.load()) w->WriteOut();
}

void TQueueWriteOut::WriteOut() const noexcept {
  TQueueRing& r = FRing;
  // Nothing queued: the lock is not touched (its first use may allocate).
  if (r.FHead == r.FTail) return;
  // At the end of the process a holder of the lock is a thread that no longer runs; while
  // the process lives the lock keeps the callers out of the way.
  bool locked = false;
  for (int i = 0; i < kEndLockTries && !locked; ++i) locked = r.FLock.TryEnter();
  const int32_t head = r.FHead, tail = r.FTail, size = r.FSize;
  const uint8_t* bytes = r.FBytes.get();
  // The last line end queued: the bytes up to it go out, in two pieces when they wrap.
  int32_t end = tail;
  while (end != head) {
    const int32_t before = end == 0 ? size - 1 : end - 1;
    if (bytes[before] == '\n') break;
    end = before;
  }
  if (end != head) {
    const bool wraps = end < head;
    if (FFile.Append(&bytes[head], static_cast<size_t>(wraps ? size - head : end - head)) && wraps)
      FFile.Append(&bytes[0], static_cast<size_t>(end));
  }
  if (locked) r.FLock.Leave();
}

}  // namespace zqn
