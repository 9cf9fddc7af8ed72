// The end-of-process write-out of the queued files; see QueueWriteOut.h.
#include "common.lib/QueueWriteOut.h"

#include <algorithm>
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
  // The bytes up to the last line end queued go out, in two pieces when they wrap (the
  // flush's Span would copy them, and nothing may be allocated now).
  const int32_t lf = r.LastLF(0, r.FullQueueSize());
  if (lf >= 0) {
    const uint8_t* bytes = r.FBytes.get();
    const int32_t n = lf + 1, first = std::min(n, r.FSize - r.FHead);
    if (FFile.Append(&bytes[r.FHead], static_cast<size_t>(first)) && n > first)
      FFile.Append(&bytes[0], static_cast<size_t>(n - first));
  }
  if (locked) r.FLock.Leave();
}

}  // namespace zqn
