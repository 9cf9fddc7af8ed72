// The queue of a sender thread: the updates the host's threads hand in, oldest first, and
// the event that wakes the thread. Every access to the entries is made under the queue's
// own lock cs; nothing outside sees the lock.
//
// The entries waiting are bounded in bytes (their texts' memory and the entries
// themselves): while the video side is out of reach they pile up, and a plug-in shares
// the host's address space. At the bound an arriving update gives way: it is not queued,
// and it is counted, with the situation and till time of the first and the last that gave
// way, until the sender takes the count. What waits keeps one unbroken run in arrival
// order; the first update accepted after a gap is marked, so that it is not transformed
// beside an update that is not its own previous one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zqn {

// One queued update: its XML (UTF-8) and situation code.
struct TXmlEntry {
  std::string Xml;
  int32_t Mode;
  bool AfterGap = false;  // updates before it gave way at the bound
};

// Where an update stands in the till's day: its situation and the till's own time stamp
// (the root's DateTime attribute; empty when the text has none).
struct TTitleMark {
  int32_t Mode = 0;
  std::string TillTime;
};
std::string TillTimeOf(const std::string& xml);

// Updates that were not sent: how many, the first and the last of them.
struct TTitlesLost {
  uint64_t Count = 0;
  TTitleMark First, Last;
  void Add(const TTitleMark& m);
  void Add(const TTitlesLost& more);
  // "3 (the first situation 5 of 2026-12-22T11:52:04, the last situation 3 of ...)"
  std::string Text() const;
};

class TSenderQueue {
 public:
  // 32 MiB: about 10,000 updates of an ordinary order (3 KB), several busy days of a
  // till, and a small share of a 32-bit host's address space.
  static constexpr size_t kDefaultBoundBytes = size_t(32) << 20;
  explicit TSenderQueue(size_t boundBytes = kDefaultBoundBytes) : FBoundBytes(boundBytes) {}

  struct TEnqueued {
    size_t Before;  // the number of entries before it
    bool GaveWay;   // the bound was reached: the update is not queued
  };
  // Appends the host's NUL-terminated UTF-16 text (null: empty text) as an entry at the
  // tail, converted to UTF-8 under the lock into the memory of an entry sent before; at
  // the bound it is counted instead. The only entry taken whatever the bound is the
  // first into an empty queue.
  TEnqueued Enqueue(int32_t Mode, const char16_t* xml);
  size_t Length() const;
  bool Empty() const;
  // The bytes the waiting entries take, as the bound counts them.
  size_t Bytes() const;
  size_t BoundBytes() const { return FBoundBytes; }
  // The head entry, or null. Only the consumer removes entries and appends at the tail of
  // a deque move no entry, so the consumer reads the head in place, outside the lock.
  const TXmlEntry* Head() const;
  void RemoveHead();
  // Empties the queue; returns what was in it.
  TTitlesLost Clear();
  // The updates that gave way since the last call.
  TTitlesLost TakeGaveWay();

  // The wake-up event: auto-reset, not set at creation.
  void Wake() { ShowEvent.SetEvent(); }
  // Waits up to ms for a wake-up; true when one came.
  bool WaitForWake(uint32_t ms) { return ShowEvent.WaitFor(ms) == platform::TWaitResult::wrSignaled; }

 private:
  static size_t Cost(const std::string& text) { return sizeof(TXmlEntry) + text.capacity(); }

  mutable platform::TCriticalSection cs;  // guards everything below
  platform::TEvent ShowEvent{false, false};
  const size_t FBoundBytes;
  std::deque<TXmlEntry> XMLs;
  size_t FBytes = 0;          // Cost of every entry in XMLs
  TTitlesLost FGaveWay;       // since the sender last took it
  bool FGapPending = false;   // the next entry accepted follows a gap
  // The texts of removed entries, kept for their memory.
  static constexpr size_t kSpareTexts = 4;
  std::vector<std::string> FSpare;
};

}  // namespace zqn
