// The sender thread of a video title interface object: it takes the queued customer-
// display updates in arrival order, turns each into the situation document and the ITV
// document, and hands both to the host in one XML transport command.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/threads.h"

namespace zqn {

class TZQNVideoTitleInterface;

// One queued update: its XML (UTF-8) and situation code.
struct TXmlEntry {
  std::string Xml;
  int32_t Mode;
};

// The fixed text of the transport command before its two sections are added.
extern const char kTransportCommand[];

class TSenderThread {
 public:
  // Asks the loop to end at its next check; the destructor waits for it.
  void Terminate() { FThread->RequestStop(); }
  bool Terminated() const { return FThread->StopRequested(); }
  // Starts at once; aIntf owns the thread and outlives it.
  explicit TSenderThread(TZQNVideoTitleInterface* aIntf);
  // Waits for the thread to end; entries still queued are dropped.
  ~TSenderThread();

  // A failing update is tried this many times, pausing 100, 200, 400, 800 ms between
  // attempts, then dropped so that the updates behind it go on; the update after a
  // dropped one is transformed without a previous update.
  static constexpr int kMaxAttempts = 5;
  static constexpr uint32_t kFirstRetryPauseMs = 100;
  static constexpr uint32_t kIdleWaitMs = 60000;

  TZQNVideoTitleInterface* const Intf;
  platform::TCriticalSection cs;  // guards XMLs
  platform::TEvent ShowEvent{false, false};
  std::deque<TXmlEntry> XMLs;
  std::atomic<bool> WasTerminated{false};

 private:
  void Execute();
  void DoPrepareAndSendXML(const std::string& xml, int32_t Mode);
  std::string GetXml(const std::string& ResName, const std::string& xml);
  void SendXml(const std::string& xml1, const std::string& xml2);

  bool StopRequested() const;
  // The head entry, or null. Appends at the tail move no entry of a deque and only this
  // thread removes entries, so the head is read in place, outside the lock.
  const TXmlEntry* Head();
  void RemoveHead();
  // Reports a failed attempt as error 101; called inside the handler of the failure.
  void ReportFailure(const std::string& message);
  // Waits ms unless destruction begins first.
  void PauseBeforeRetry(uint32_t ms);
  void Log(int32_t level, const std::string& text);

  std::string PrevXML;  // the last update sent, without its declaration
  std::unique_ptr<platform::TThread> FThread;  // last: the body uses everything above
};

// The update text with "<PrevXML>" + prev + "</PrevXML>" inserted as its third line, every
// line ended by CR LF. Raises when the text has fewer than two lines.
std::string InsertPrevXml(const std::string& xml, const std::string& prev);
// xml without its first declaration <?xml version="1.0" encoding="utf-8"?>, compared
// without regard to letter case.
std::string RemoveUtf8Declaration(const std::string& xml);

}  // namespace zqn
