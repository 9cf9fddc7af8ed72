// The sender thread (see SenderThread.h).
#include "title/SenderThread.h"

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
    Log(0, LogTimeStamp() + " Error report failed: " + e.what());
  } catch (...) {
    Log(0, LogTimeStamp() + " Error report failed: Unknown exception");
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
  while (!StopRequested()) {
    if (FQueue.Empty()) FQueue.WaitForWake(kIdleWaitMs);
    const TXmlEntry* head = FQueue.Head();
    if (!head) continue;
    const int32_t mode = head->Mode;
    std::string message;
    try {
      DoPrepareAndSendXML(head->Xml, mode);
      FQueue.RemoveHead();
      failures = 0;
      continue;
    } catch (const std::exception& e) {
      message = e.what();
      ReportFailure(message);
    } catch (...) {
      message = "Unknown exception";
      ReportFailure(message);
    }
    if (++failures >= kMaxAttempts) {
      failures = 0;
      FQueue.RemoveHead();
      // The previous update may be what breaks the combined text; the next update starts
      // afresh, as after start-up, so that one odd update never holds up every later one.
      PrevXML.clear();
      Log(0, LogTimeStamp() +
                 Format(" Update dropped after %d attempts, Situation %d: %s", kMaxAttempts, mode, message));
    } else {
      PauseBeforeRetry(kFirstRetryPauseMs << (failures - 1));
    }
  }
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
  PreviousUpdateText(xml, PrevXML);
}

void TSenderThread::SendXml(const std::string& xml1, const std::string& xml2) {
  MakeTransportCommand(xml1, xml2, FCommand);
  const std::string& cmd = FCommand;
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
  // The owner may be destroyed inside this call (the host lets go of it from its
  // executor); nothing of the owner is used after it.
  bool executed = FSettings.SendCommand ? FSettings.SendCommand(cmd) : false;
  if (!executed && !FNoExecutorLogged) {
    FNoExecutorLogged = true;
    Log(0, LogTimeStamp() +
               " No title was sent: the host offers no XML executor for the transport command, so the titles "
               "of this interface are lost; give the interface a host that executes XML commands");
  }
}

}  // namespace zqn
