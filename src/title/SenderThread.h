// The sender thread of a video title interface object: it takes the queued customer-
// display updates in arrival order, turns each into the situation document and the ITV
// document, and hands both to the host in one XML transport command.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ExecuteXML.h"
#include "platform/threads.h"
#include "title/SenderQueue.h"
#include "title/TitleDocuments.h"

namespace zqn {

class TTitleLogThread;

// What a sender thread is given when it is made; it reaches nothing else of its owner.
struct TSenderSettings {
  // The title log; it outlives the thread, unless the thread is left to finish alone.
  TTitleLogThread* Log = nullptr;
  // The owner's destruction flag: once it is set no further update is taken. Outlives the
  // thread, as the log does.
  const std::atomic<bool>* InDestroy = nullptr;
  int32_t Version = 0;  // written as "title_dll_version" into every document outside test mode
  // Hands a command to the host and tells what became of it (host/ExecuteXML.h).
  std::function<TExecuteResult(const std::string&)> SendCommand;
  // At most how often the line with the counts of titles comes (beside each outage's
  // start and end), and the error report while an outage lasts; shorter only in tests.
  uint32_t SignOfLifeMs = 3600000;
  uint32_t OutageReportMs = 60000;
};

class TSenderThread {
 public:
  // Starts at once.
  explicit TSenderThread(TSenderSettings settings);
  // Waits for the thread to end; entries still queued are dropped.
  ~TSenderThread();
  TSenderThread(const TSenderThread&) = delete;
  TSenderThread& operator=(const TSenderThread&) = delete;

  // An update that fails in itself (its text, the previous update, its transformation) is
  // tried this many times, pausing 100, 200, 400, 800 ms between attempts, then dropped
  // so that the updates behind it go on; the update after a dropped one is transformed
  // without a previous update.
  static constexpr int kMaxAttempts = 5;
  static constexpr uint32_t kFirstRetryPauseMs = 100;
  // A command the host did not take (the video side is out of reach) is offered again,
  // as it was built, pausing from 100 ms and doubling up to this ceiling; it is never
  // dropped for a count, and the updates behind it wait.
  static constexpr uint32_t kMaxDeliveryPauseMs = 3200;
  static constexpr uint32_t kIdleWaitMs = 60000;

  // The queue the host's threads hand updates to; it takes its own lock for every access
  // (SenderQueue.h), so no caller holds one.
  TSenderQueue& Queue() { return FQueue; }
  // Asks the loop to end at its next check; the destructor waits for it.
  void Terminate() { FThread->RequestStop(); }
  // Set by the thread as its last step with the queue, the log and the owner's flag.
  bool WasTerminated() const { return FWasTerminated.load(); }
  // Waits up to ms for the thread to end; true when it has.
  bool WaitForEnd(uint32_t ms) { return FThread->WaitFor(ms); }
  // True on the sender thread itself (inside the host's XML executor, say).
  bool IsCurrentThread() const { return FThread->IsCurrent(); }

  // For the owner's destruction on this very thread, inside the host's executor: the
  // thread cannot be waited for here. It takes itself over (self is this object), ends
  // its loop once back from the host, runs finish (the rest of the owner's teardown: its
  // last log lines, the log freed with finish) and frees itself. The owner's flag and log
  // are not used after finish has run. Call it on the sender thread only.
  static void FinishAlone(std::unique_ptr<TSenderThread> self, std::function<void()> finish);

 private:
  void Execute(const platform::TStopToken& stop);
  void Loop();
  // Transforms the update and builds its command into FCommand, logging both; the
  // previous update that delivering it makes is left in FNextPrevXML.
  void DoPrepareAndSendXML(const std::string& xml, int32_t Mode);
  void SendXml(const std::string& xml1, const std::string& xml2);
  // Offers FCommand to the host: true when it is done with (delivered, or no executor).
  bool Deliver();
  // An update that failed in itself: retried, then dropped.
  void UpdateFailed(const std::string& message, int32_t mode, int& failures);
  void OutageBegins(const std::string& reason);
  void OutageGoesOn(const std::string& reason);
  void OutageEnds();
  // Updates that gave way at the queue's bound: told at once, at most once a minute while
  // more come (forced: whatever is left untold).
  void TellGaveWay(bool force);
  void SignOfLife(const char* when);
  // The updates still queued as the thread ends are dropped: said with the first and last.
  void TellDropped();

  bool StopRequested() const;
  // Reports a failed attempt as error 101; called inside the handler of the failure.
  void ReportFailure(const std::string& message);
  // Waits ms unless destruction begins first.
  void PauseBeforeRetry(uint32_t ms);
  void Log(int32_t level, const std::string& text);
  bool Logs(int32_t level) const;
  std::string BoundText() const;

  // Read by the sender thread; only FinishAlone, on that thread, changes it.
  TSenderSettings FSettings;
  TSenderQueue FQueue;  // shared with the host's threads under its own lock
  std::atomic<bool> FWasTerminated{false};
  // The sender thread's own:
  std::string PrevXML;             // the last update sent, without its declaration
  // The texts of one update, kept so that their memory serves the next one: the update
  // with its previous one, its documents and the transport command.
  std::string FCombined;
  TTitleDocuments FDocs;
  std::string FCommand;
  bool FInHand = false;            // FCommand is the head's, built and not yet delivered
  std::string FNextPrevXML;        // PrevXML once the command in hand is delivered
  bool FNoExecutorLogged = false;  // the loss for want of an XML executor was logged
  // Since the thread started.
  uint64_t FDelivered = 0, FDropped = 0;
  uint32_t FLastSignOfLife = 0;
  // The outage under way, when FOutage is set: since when, its failed offers, the pause
  // before the next, when it was last reported, and what gave way during it.
  bool FOutage = false;
  uint32_t FOutageStart = 0, FOutageReported = 0, FDeliveryPause = 0;
  TTitlesLost FOutageGaveWay;
  uint32_t FGaveWayTold = 0;  // when gave-way updates were last told
  TTitlesLost FGaveWayUntold;
  std::function<void()> FFinish;   // set when the thread finishes alone
  const platform::TStopToken* FStop = nullptr;  // the body's token
  std::unique_ptr<platform::TThread> FThread;   // last: the body uses everything above
};
}  // namespace zqn
