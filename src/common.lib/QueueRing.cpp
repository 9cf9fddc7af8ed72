// The ring of a queued write file; see QueueRing.h.
#include "common.lib/QueueRing.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common.lib/fileutls.h"
#include "standart/stdtypes.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/QueuedWriteFile";

}  // namespace

TQueueRing::TQueueRing(int32_t size, bool waitable) : FSize(size), FBytes(new uint8_t[static_cast<size_t>(size)]) {
  if (waitable) FSpaceEvent.reset(new platform::TEvent(true, true));
}

int32_t TQueueRing::EmptyQueueSize() const {
  return FTail < FHead ? FHead - FTail - 1 : FSize + FHead - FTail - 1;
}

int32_t TQueueRing::FullQueueSize() const { return FTail >= FHead ? FTail - FHead : FSize + FTail - FHead; }

int32_t TQueueRing::Queued() const {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  return FullQueueSize();
}

void TQueueRing::CopyIn(const uint8_t* src, int32_t n) {
  const int32_t QueueRest = FSize - FTail;
  if (n >= QueueRest) {
    std::memcpy(&FBytes[FTail], src, static_cast<size_t>(QueueRest));
    src += QueueRest;
    n -= QueueRest;
    FTail = 0;
  }
  std::memcpy(&FBytes[FTail], src, static_cast<size_t>(n));
  FTail += n;
  ZQN_ASSERT(FTail <= FSize - 1, "Assertion failure", kUnit);
}

void TQueueRing::SpaceFreed() {
  // FSpaceSet mirrors the event, so that a flush only touches it after a caller found the
  // ring full and cleared it.
  if (FSpaceEvent && !FSpaceSet) {
    FSpaceSet = true;
    FSpaceEvent->SetEvent();
  }
}

void TQueueRing::WaitForSpace() {
  ZQN_ASSERT(FSpaceEvent != nullptr, "Assertion failure", kUnit);
  FSpaceEvent->WaitFor(platform::INFINITE_WAIT);
}

bool TQueueRing::TryPutWhole(const uint8_t* src, int32_t n) {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  const int32_t room = EmptyQueueSize();
  if (FInPasses || room <= 0 || n > room) return false;
  CopyIn(src, n);
  return true;
}

int32_t TQueueRing::Put(const uint8_t* src, int32_t count, const TQueueHooks& hooks) {
  int32_t Result = 0;
  std::lock_guard<platform::TCriticalSection> passes(FPassLock);
  struct TPassesDone {
    TQueueRing& r;
    ~TPassesDone() {
      std::lock_guard<platform::TCriticalSection> queue(r.FLock);
      r.FInPasses = false;
      r.FMessageSplit = false;
    }
  } passesDone{*this};
  bool flushedFirst = false;
  do {
    // One pass. A message the ring can hold goes in whole or waits: a part of it queued
    // while the rest is refused would reach the file glued to a much later line. A message
    // larger than the ring can only go in pieces.
    const int32_t rest = count - Result;
    bool full = false;
    bool partlyFits = false;
    bool failed = false;
    std::string failure;
    {
      std::lock_guard<platform::TCriticalSection> queue(FLock);
      FInPasses = true;
      const int32_t room = EmptyQueueSize();
      if (room > 0 && (rest <= room || rest >= FSize)) {
        const int32_t n = std::min(rest, room);
        CopyIn(src + Result, n);
        Result += n;
        FMessageSplit = Result < count;
      } else {
        full = true;
        partlyFits = room > 0;
        if (FSpaceEvent) {
          FSpaceSet = false;
          FSpaceEvent->ResetEvent();
        }
        failed = FFailed;
        if (failed) failure = FFailure;
      }
    }
    if (hooks.FlushNow && partlyFits && !flushedFirst) {
      // This caller is the flush: it makes room first, as waiting would.
      hooks.FlushNow();
      flushedFirst = true;
      continue;
    }
    if (hooks.FlushNow) hooks.FlushNow();
    if (full) {
      if (failed) {
        if (!hooks.DropOnFailure) {
          // Wake the writer for another try: no later Put would, while the ring stays
          // full and every one of them raises here.
          if (hooks.Wake) hooks.Wake();
          throw EFileStreamError(failure);
        }
        Result = count;
      } else {
        // Queued bytes keep this message out: make sure the writer is on its way.
        if (hooks.Wake) hooks.Wake();
        WaitForSpace();
      }
    }
  } while (Result < count);
  if (hooks.Wake) hooks.Wake();
  return Result;
}

// ---- The flush ---------------------------------------------------------------------------

int32_t TQueueRing::FirstLF(int32_t from, int32_t to) const {
  while (from < to) {
    const int32_t p = At(from);
    const int32_t run = std::min(to - from, FSize - p);
    if (const void* lf = std::memchr(&FBytes[p], '\n', static_cast<size_t>(run)))
      return from + static_cast<int32_t>(static_cast<const uint8_t*>(lf) - &FBytes[p]);
    from += run;
  }
  return -1;
}

int32_t TQueueRing::LastLF(int32_t from, int32_t to) const {
  while (to > from) {
    // The run that ends at to, within one stretch of the ring.
    const int32_t end = At(to - 1) + 1;
    const int32_t run = std::min(to - from, end);
    const uint8_t* base = &FBytes[end - run];
    for (int32_t i = run - 1; i >= 0; --i)
      if (base[i] == '\n') return to - run + i;
    to -= run;
  }
  return -1;
}

TQueueSpan TQueueRing::Span(int32_t n, std::vector<uint8_t>& scratch) const {
  const int32_t first = std::min(n, FSize - FHead);
  if (first == n) return {&FBytes[FHead], n};
  scratch.resize(static_cast<size_t>(n));
  std::memcpy(scratch.data(), &FBytes[FHead], static_cast<size_t>(first));
  std::memcpy(scratch.data() + first, &FBytes[0], static_cast<size_t>(n - first));
  return {scratch.data(), n};
}

TQueueSpan TQueueRing::NextSpan(int32_t queued, int32_t maxBytes, std::vector<uint8_t>& scratch) const {
  int32_t n = queued;
  if (queued > maxBytes) {
    // One write ends at a line end, so that another writer of the file can never land
    // inside a line of ours.
    int32_t lf = LastLF(0, maxBytes);
    if (lf < 0) lf = FirstLF(maxBytes, queued);
    if (lf >= 0) n = lf + 1;
  }
  const int32_t toEnd = FSize - FHead;
  if (n < toEnd && toEnd - n < maxBytes / 4) {
    // A span cut at its line end would leave a sliver before the end of the ring, a write
    // of its own: it goes with this one.
    const int32_t lf = LastLF(n, std::min(toEnd, queued));
    if (lf >= 0) n = lf + 1;
  }
  if (n > toEnd) {
    // Rather than copying the whole span, write up to the last line end before the end of
    // the ring; when there is none, the line that wraps goes alone.
    const int32_t lf = LastLF(0, toEnd);
    if (lf >= 0) {
      n = lf + 1;
    } else {
      const int32_t wrapped = FirstLF(toEnd, n);
      if (wrapped >= 0) n = wrapped + 1;
    }
  }
  return Span(n, scratch);
}

TQueueSpan TQueueRing::RestOfLine(int32_t queued, std::vector<uint8_t>& scratch) const {
  const int32_t lf = FirstLF(0, queued);
  return Span(lf < 0 ? queued : lf + 1, scratch);
}

int32_t TQueueRing::Consumed(int32_t n) {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  FHead += n;
  if (FHead >= FSize) {
    ZQN_ASSERT(FHead - FSize < FSize, "Assertion failure", kUnit);
    FHead -= FSize;
  }
  // A caller waiting for space is woken once a quarter of the ring is free, not for every
  // piece: it then has room to fill while the flush goes on, and both keep running instead
  // of taking turns. A flush that ends otherwise wakes it on its way out.
  if (n > 0 && EmptyQueueSize() >= FSize / 4) SpaceFreed();
  return FullQueueSize();
}

void TQueueRing::FlushEnded() {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  FFailed = false;
  SpaceFreed();
}

void TQueueRing::WakeWaiting() {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  SpaceFreed();
}

void TQueueRing::RecordFailure(const std::string& message) {
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  FFailure = message;
  FFailed = true;
  // A caller waiting for space would wait for nothing: wake it to see the failure.
  SpaceFreed();
}

bool TQueueRing::PutNotice(const std::string& text) {
  const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  std::lock_guard<platform::TCriticalSection> queue(FLock);
  if (FMessageSplit || EmptyQueueSize() < n) return false;
  CopyIn(reinterpret_cast<const uint8_t*>(text.data()), n);
  return true;
}

}  // namespace zqn
