// The queue of a sender thread: the updates the host's threads hand in, oldest first, and
// the event that wakes the thread. Every access to the entries is made under the queue's
// own lock cs; nothing outside sees the lock.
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
};

class TSenderQueue {
 public:
  // Appends the host's NUL-terminated UTF-16 text (null: empty text) as an entry at the
  // tail, converted to UTF-8 under the lock into the memory of an entry sent before.
  // Returns the number of entries before it.
  size_t Enqueue(int32_t Mode, const char16_t* xml);
  size_t Length() const;
  bool Empty() const;
  // The head entry, or null. Only the consumer removes entries and appends at the tail of
  // a deque move no entry, so the consumer reads the head in place, outside the lock.
  const TXmlEntry* Head() const;
  void RemoveHead();
  void Clear();

  // The wake-up event: auto-reset, not set at creation.
  void Wake() { ShowEvent.SetEvent(); }
  // Waits up to ms for a wake-up; true when one came.
  bool WaitForWake(uint32_t ms) { return ShowEvent.WaitFor(ms) == platform::TWaitResult::wrSignaled; }

 private:
  mutable platform::TCriticalSection cs;  // guards XMLs
  platform::TEvent ShowEvent{false, false};
  std::deque<TXmlEntry> XMLs;
  // The texts of removed entries, kept for their memory (guarded by cs).
  static constexpr size_t kSpareTexts = 4;
  std::vector<std::string> FSpare;
};

}  // namespace zqn
