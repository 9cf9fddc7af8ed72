// The ring of a queued write file: a fixed block of bytes that callers fill and the flush
// empties, with its own locks. Callers see Put and never a lock; the flush sees the queued
// bytes as spans that end at line ends, and gives them back once the file has them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zqn {

class TQueueWriteOut;

// What Put asks of the queued file while a message waits for room.
struct TQueueHooks {
  std::function<void()> Wake;      // the writer is to look at the queue
  std::function<void()> FlushNow;  // synchronous mode: the caller is the flush (else empty)
  bool DropOnFailure = false;      // a full queue after a failed flush drops instead of raising
};

// Bytes for one file write, contiguous: in the ring, or in the flush's scratch when they wrap.
struct TQueueSpan {
  const uint8_t* Data = nullptr;
  int32_t Size = 0;
};

class TQueueRing {
 public:
  // size: N bytes, at most N - 1 of them queued. waitable: a caller that finds the ring full
  // waits for the flush to free space (without, as in synchronous mode, it cannot).
  TQueueRing(int32_t size, bool waitable);
  TQueueRing(const TQueueRing&) = delete;
  TQueueRing& operator=(const TQueueRing&) = delete;

  int32_t Size() const { return FSize; }

  // ---- Callers (any thread) ----
  // Queues a message that fits now, whole, unless a waiting Put is ahead of it; false (and
  // nothing queued) otherwise. Takes the queue lock only.
  bool TryPutWhole(const uint8_t* src, int32_t n);
  // Queues all count bytes, one Put at a time, waiting for room between passes. A message
  // the ring can hold goes in whole; a larger one in pieces with nothing between them. When
  // the ring is full and the last flush failed it raises EFileStreamError with the flush's
  // message (with DropOnFailure it drops the rest and returns count). Returns count.
  int32_t Put(const uint8_t* src, int32_t count, const TQueueHooks& hooks);
  // Bytes queued now (a snapshot).
  int32_t Queued() const;

  // ---- The flush (one thread at a time) ----
  // The next bytes for one file write from the oldest queued byte, queued being what
  // Queued() said: all of them when at most maxBytes, else up to the last line end within
  // maxBytes (or the first one after, or all). A span that would wrap past the end of the
  // ring stops at the last line end before it, or holds only the line that wraps.
  TQueueSpan NextSpan(int32_t queued, int32_t maxBytes, std::vector<uint8_t>& scratch) const;
  // The queued bytes up to and with the first line end (all of them when none is queued).
  TQueueSpan RestOfLine(int32_t queued, std::vector<uint8_t>& scratch) const;
  // A line end is among the queued bytes.
  bool HoldsLineEnd(int32_t queued) const { return FirstLF(0, queued) >= 0; }
  // The file took the first n bytes of the last span: they leave the ring. Returns Queued().
  int32_t Consumed(int32_t n);
  // A flush ran to its end: its failure is over, and waiting callers look again.
  void FlushEnded();
  // A flush found nothing queued: waiting callers look again (a failure stays recorded).
  void WakeWaiting();
  // A flush failed with message: callers that find the ring full raise it (or drop).
  void RecordFailure(const std::string& message);
  // Queues text, whole, when it fits and no message is half queued; false otherwise.
  bool PutNotice(const std::string& text);

 private:
  friend class TQueueWriteOut;

  int32_t EmptyQueueSize() const;  // under FLock
  int32_t FullQueueSize() const;   // under FLock
  void CopyIn(const uint8_t* src, int32_t n);  // at most EmptyQueueSize bytes, under FLock
  void SpaceFreed();                           // under FLock
  void WaitForSpace();
  // The ring position of logical offset i from the head (i < N).
  int32_t At(int32_t i) const { return FHead + i < FSize ? FHead + i : FHead + i - FSize; }
  // Offset (from the head) of the first / last LF in [from, to), or -1.
  int32_t FirstLF(int32_t from, int32_t to) const;
  int32_t LastLF(int32_t from, int32_t to) const;
  TQueueSpan Span(int32_t n, std::vector<uint8_t>& scratch) const;

  // FLock, the queue lock, guards what follows it unless a note says otherwise. FPassLock
  // lets one Put at a time go through its passes; it is taken before FLock.
  mutable platform::TCriticalSection FLock;
  platform::TCriticalSection FPassLock;
  const int32_t FSize;
  std::unique_ptr<uint8_t[]> FBytes;  // [FHead, FTail) belongs to the flush, the rest to Put
  int32_t FHead = 0;                  // moved only by the flush, which may read it unlocked
  int32_t FTail = 0;
  bool FFailed = false;        // the last flush failed, with FFailure
  std::string FFailure;
  bool FInPasses = false;      // a Put waits for room: later ones queue behind it
  bool FMessageSplit = false;  // that Put has queued part of its message only
  std::unique_ptr<platform::TEvent> FSpaceEvent;  // manual reset; changed under FLock only
  bool FSpaceSet = true;                          // its state
};

}  // namespace zqn
