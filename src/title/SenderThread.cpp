// The sender thread (see SenderThread.h).
#include "title/SenderThread.h"

#include <algorithm>
#include <exception>

#include "standart/Format.h"
#include "standart/errors.h"
#include "title/TitleLog.h"
#include "xml/XmlEngine.h"

namespace zqn {

namespace {

// Where an exception that escapes the sender's body goes: the error processor, with the
// thread's name.
void ReportEscaped(const std::string& threadName, const std::string& what) {
  ProcessError(101, AnsiString("The thread \"" + threadName + "\" ended by an exception: " + what +
                               ". No further title is sent by this interface; create the interface anew"));
}

}  // namespace

TSenderThread::TSenderThread(TSenderSettings settings) : FSettings(std::move(settings)) {
  xml::InitXmlEngine();
  FThread.reset(new platform::TThread(
      "sender", [this](const platform::TStopToken& stop) { Execute(stop); }, ReportEscaped));
}

TSenderThread::~TSenderThread() {
  // A thread that finishes alone frees this object itself, as its last step.
  if (!FFinish) {
    FThread->RequestStop();
    FQueue.Wake();
    FThread->WaitFor();
  }
  FQueue.Clear();
}

void TSenderThread::FinishAlone(std::unique_ptr<TSenderThread> self, std::function<void()> finish) {
  TSenderThread* s = self.release();
  s->FFinish = finish ? std::move(finish) : [] {};
  // The owner's flag goes with the owner; the stop request stands in for it.
  s->FSettings.InDestroy = nullptr;
  s->FThread->RequestStop();
}

bool TSenderThread::StopRequested() const {
  return FStop->StopRequested() || (FSettings.InDestroy && FSettings.InDestroy->load());
}

void TSenderThread::Log(int32_t level, const std::string& text) {
  if (FSettings.Log) FSettings.Log->Log(level, text);
}

bool TSenderThread::Logs(int32_t level) const { return FSettings.Log && FSettings.Log->Logs(level); }

void TSenderThread::ReportFailure(const std::string& message) {
  try {
    // The message's UTF-8 bytes, read as characters of the 8-bit code page, so that the
    // error processor's conversion back gives exactly those bytes.
    ProcessError(101, platform::AnsiToUtf8(message));
  } catch (const std::exception& e) {
    // The error it was reporting stays in the title log, so that its reason is somewhere.
    Log(0, LogTimeStamp() + " Error report failed: " + ExplainBindingFailure(e.what()) +
               " Error 101 not recorded: " + message);
  } catch (...) {
    Log(0, LogTimeStamp() + " Error report failed: Unknown exception. Error 101 not recorded: " + message);
  }
}

void TSenderThread::PauseBeforeRetry(uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  while (!StopRequested()) {
    uint32_t elapsed = platform::GetTickCount() - start;
    if (elapsed >= ms) break;
    // Wake-ups for new updates do not end the pause; destruction does.
    FQueue.WaitForWake(ms - elapsed);
  }
}

void TSenderThread::Execute(const platform::TStopToken& stop) {
  // The body may run before the constructor has stored FThread: it asks its token.
  FStop = &stop;
  // The per-thread set-up of the system's component library (COM on Windows), undone when
  // the loop ends: the XML engine needs none, the host's interfaces may.
  platform::InitThreadComponentModel();
  std::exception_ptr escaped;
  try {
    Loop();
  } catch (...) {
    escaped = std::current_exception();
  }
  platform::DoneThreadComponentModel();
  FWasTerminated.store(true);
  if (FFinish) {
    // The owner is gone: its teardown ends here, then this object goes.
    try {
      FFinish();
    } catch (...) {
    }
    FFinish = [] {};  // frees what the teardown held (the log) before this object
    FSettings.Log = nullptr;
    FThread->Detach();
    delete this;
  }
  if (escaped) std::rethrow_exception(escaped);
}

void TSenderThread::Loop() {
  int failures = 0;
  FLastSignOfLife = platform::GetTickCount();
  while (!StopRequested()) {
    if (platform::GetTickCount() - FLastSignOfLife >= FSettings.SignOfLifeMs) SignOfLife("hourly");
    TellGaveWay(false);
    if (FQueue.Empty()) FQueue.WaitForWake(std::min(kIdleWaitMs, FSettings.SignOfLifeMs));
    const TXmlEntry* head = FQueue.Head();
    if (!head) continue;
    if (!FInHand) {
      const int32_t mode = head->Mode;
      // Updates before it gave way: the one delivered last is not its previous one.
      if (head->AfterGap) PrevXML.clear();
      std::string message;
      try {
        DoPrepareAndSendXML(head->Xml, mode);
        FInHand = true;
        failures = 0;
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
        message = "Unknown exception";
      }
      if (!FInHand) {
        UpdateFailed(message, mode, failures);
        continue;
      }
    }
    if (Deliver()) {
      FInHand = false;
      FQueue.RemoveHead();
      PrevXML.swap(FNextPrevXML);
      ++FDelivered;
      if (FOutage) OutageEnds();
      continue;
    }
    PauseBeforeRetry(FDeliveryPause);
    FDeliveryPause = FDeliveryPause * 2 > kMaxDeliveryPauseMs ? kMaxDeliveryPauseMs : FDeliveryPause * 2;
  }
  TellGaveWay(true);
  TellDropped();
}

void TSenderThread::UpdateFailed(const std::string& message, int32_t mode, int& failures) {
  ReportFailure(message);
  if (++failures < kMaxAttempts) {
    PauseBeforeRetry(kFirstRetryPauseMs << (failures - 1));
    return;
  }
  failures = 0;
  FQueue.RemoveHead();
  ++FDropped;
  // The previous update may be what breaks the combined text; the next update starts
  // afresh, as after start-up, so that one odd update never holds up every later one.
  PrevXML.clear();
  Log(0, LogTimeStamp() + Format(" Update dropped after %d attempts, Situation %d: %s", kMaxAttempts, mode, message));
}

bool TSenderThread::Deliver() {
  // The owner may be destroyed inside this call (the host lets go of it from its
  // executor); nothing of the owner is used after it.
  TExecuteResult r;
  std::string failure;
  try {
    if (FSettings.SendCommand) r = FSettings.SendCommand(FCommand);
  } catch (const std::exception& e) {
    // The library's own failure before the host was called (no memory for the request):
    // nothing reached the host, so the command may be offered again.
    failure = e.what();
  } catch (...) {
    failure = "Unknown exception";
  }
  if (failure.empty() && !r.Executed) {
    if (!FNoExecutorLogged) {
      FNoExecutorLogged = true;
      Log(0, LogTimeStamp() +
                 " No title was sent: the host offers no XML executor for the transport command, so the titles "
                 "of this interface are lost; give the interface a host that executes XML commands");
    }
    return true;
  }
  if (failure.empty() && r.Delivered) {
    // Carried out on the other side: a failure after the executor returned is told, and
    // the command is not offered again.
    if (!r.Failure.empty()) ReportFailure("The title was delivered and is not sent again. " + r.Failure);
    return true;
  }
  if (failure.empty()) failure = r.Failure;
  if (FOutage)
    OutageGoesOn(failure);
  else
    OutageBegins(failure);
  return false;
}

std::string TSenderThread::BoundText() const {
  return Format("%d MB", static_cast<long long>(FQueue.BoundBytes() >> 20));
}

void TSenderThread::OutageBegins(const std::string& reason) {
  FOutage = true;
  FOutageStart = FOutageReported = platform::GetTickCount();
  FDeliveryPause = kFirstRetryPauseMs;
  FOutageGaveWay = TTitlesLost();
  ReportFailure(reason);
  Log(0, LogTimeStamp() + " The video side cannot be reached: " + reason +
             ". The titles wait and go out in arrival order, each once, when it is back; while they take up to " +
             BoundText() + " of memory, newer titles give way beyond that. Look at the link from the till to the "
             "video system");
  SignOfLife("the outage begins");
}

void TSenderThread::OutageGoesOn(const std::string& reason) {
  const uint32_t now = platform::GetTickCount();
  if (now - FOutageReported < FSettings.OutageReportMs) return;
  FOutageReported = now;
  ReportFailure(Format("The video side is still out of reach after %d s: %s. %d titles wait",
                       static_cast<long long>((now - FOutageStart) / 1000), reason,
                       static_cast<long long>(FQueue.Length())));
}

void TSenderThread::OutageEnds() {
  TellGaveWay(true);
  FOutage = false;
  const uint32_t ms = platform::GetTickCount() - FOutageStart;
  // What waits now waited through the outage, as did the title just delivered.
  Log(0, LogTimeStamp() + Format(" The video side is reached again after %d.%d s: %d titles delivered late, %s gave "
                                 "way at the bound",
                                 static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000 / 100),
                                 static_cast<long long>(FQueue.Length() + 1), FOutageGaveWay.Text()));
  SignOfLife("the outage ends");
}

void TSenderThread::TellGaveWay(bool force) {
  const TTitlesLost more = FQueue.TakeGaveWay();
  FGaveWayUntold.Add(more);
  FOutageGaveWay.Add(more);
  FDropped += more.Count;
  if (FGaveWayUntold.Count == 0) return;
  const uint32_t now = platform::GetTickCount();
  // The first of a run is told at once, the rest once a minute.
  if (!force && FGaveWayTold != 0 && now - FGaveWayTold < FSettings.OutageReportMs) return;
  FGaveWayTold = now ? now : 1;
  Log(0, LogTimeStamp() + " The titles waiting reached their bound of " + BoundText() + ": " +
             FGaveWayUntold.Text() + " gave way and are not sent; the " + std::to_string(FQueue.Length()) +
             " waiting go out when the video side takes them");
  FGaveWayUntold = TTitlesLost();
}

void TSenderThread::SignOfLife(const char* when) {
  FLastSignOfLife = platform::GetTickCount();
  Log(0, LogTimeStamp() + Format(" Titles since the start (%s): %d delivered, %d waiting, %d dropped", when,
                                 static_cast<long long>(FDelivered), static_cast<long long>(FQueue.Length()),
                                 static_cast<long long>(FDropped)));
}

void TSenderThread::TellDropped() {
  const TTitlesLost lost = FQueue.Clear();
  if (lost.Count == 0) return;
  Log(0, LogTimeStamp() + " The interface ends with titles still waiting: " + lost.Text() +
             " are dropped and not sent");
}

void TSenderThread::DoPrepareAndSendXML(const std::string& xml, int32_t Mode) {
  const std::string* text = &xml;
  if (!PrevXML.empty()) {
    InsertPrevXml(xml, PrevXML, FCombined);
    text = &FCombined;
  }
  Log(2, *text);
  const bool testMode = FSettings.Log && FSettings.Log->TestMode();
  MakeTitleDocuments(Mode, *text, !testMode, FSettings.Version, FDocs);
  for (const std::string& e : FDocs.Errors) Log(0, e);
  SendXml(FDocs.Situation, FDocs.Itv);
  PreviousUpdateText(xml, FNextPrevXML);
}

void TSenderThread::SendXml(const std::string& xml1, const std::string& xml2) {
  // Handed to the host by Deliver, as often as the host refuses it.
  MakeTransportCommand(xml1, xml2, FCommand);
  if (Logs(1)) Log(1, LogTimeStamp());
  if (!xml1.empty()) {
    if (FSettings.Log && FSettings.Log->TestMode()) {
      Log(256, xml1);
    } else {
      Log(1, xml1);
      Log(1, xml2);
    }
    Log(256, "<Printing is complete>\r\n");
  }
}

}  // namespace zqn
