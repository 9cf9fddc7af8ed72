// The sender thread (see SenderThread.h).
#include "title/SenderThread.h"

#include "host/intfcom.h"
#include "standart/Format.h"
#include "standart/errors.h"
#include "title/Main.h"
#include "title/TitleDocuments.h"
#include "title/TitleLog.h"
#include "xml/XmlEngine.h"

namespace zqn {

TSenderThread::TSenderThread(TZQNVideoTitleInterface* aIntf) : Intf(aIntf) {
  xml::InitXmlEngine();
  FThread.reset(new platform::TThread("sender", [this](const platform::TStopToken&) { Execute(); }));
}

TSenderThread::~TSenderThread() {
  FThread->RequestStop();
  ShowEvent.SetEvent();
  FThread->WaitFor();
  std::lock_guard<platform::TCriticalSection> g(cs);
  XMLs.clear();
}

bool TSenderThread::StopRequested() const { return Terminated() || Intf->InDestroy.load(); }

const TXmlEntry* TSenderThread::Head() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  return XMLs.empty() ? nullptr : &XMLs.front();
}

void TSenderThread::RemoveHead() {
  std::lock_guard<platform::TCriticalSection> g(cs);
  if (!XMLs.empty()) XMLs.pop_front();
}

void TSenderThread::Log(int32_t level, const std::string& text) {
  if (TTitleLogThread* l = Intf->LogThread.get()) l->Log(level, text);
}

void TSenderThread::ReportFailure(const std::string& message) {
  try {
    // The message's UTF-8 bytes are the 8-bit text the error processor keeps.
    ProcessError(101, AnsiString(message));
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
    ShowEvent.WaitFor(ms - elapsed);
  }
}

void TSenderThread::Execute() {
  struct TLastStep {
    std::atomic<bool>& flag;
    ~TLastStep() { flag.store(true); }
  } last{WasTerminated};
  int failures = 0;
  try {
    while (!StopRequested()) {
      bool empty;
      {
        std::lock_guard<platform::TCriticalSection> g(cs);
        empty = XMLs.empty();
      }
      if (empty) ShowEvent.WaitFor(kIdleWaitMs);
      const TXmlEntry* head = Head();
      if (!head) continue;
      const int32_t mode = head->Mode;
      std::string message;
      try {
        DoPrepareAndSendXML(head->Xml, mode);
        RemoveHead();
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
        RemoveHead();
        // The previous update may be what breaks the combined text (a declaration in
        // other wording stays in it); the next update starts afresh, as after start-up,
        // so that one odd update never holds up every later one.
        PrevXML.clear();
        Log(0, LogTimeStamp() +
                   Format(" Update dropped after %d attempts, Situation %d: %s", kMaxAttempts, mode, message));
      } else {
        PauseBeforeRetry(kFirstRetryPauseMs << (failures - 1));
      }
    }
  } catch (...) {
    // Only the loop's own bookkeeping can get here (out of memory); the thread ends and
    // reports so through WasTerminated.
  }
}

void TSenderThread::DoPrepareAndSendXML(const std::string& xml, int32_t Mode) {
  std::string text = PrevXML.empty() ? xml : InsertPrevXml(xml, PrevXML);
  Log(2, text);
  TTitleLogThread* log = Intf->LogThread.get();
  const bool testMode = log && log->TestMode();
  TTitleDocuments docs = MakeTitleDocuments(Mode, text, !testMode, TZQNVideoTitleInterface::DLLVersion);
  for (const std::string& e : docs.Errors) Log(0, e);
  SendXml(docs.Situation, docs.Itv);
  PrevXML = RemoveXmlDeclaration(xml);
}

void TSenderThread::SendXml(const std::string& xml1, const std::string& xml2) {
  std::string cmd = MakeTransportCommand(xml1, xml2);
  Log(1, LogTimeStamp());
  if (!xml1.empty()) {
    TTitleLogThread* log = Intf->LogThread.get();
    if (log && log->TestMode()) {
      Log(256, xml1);
    } else {
      Log(1, xml1);
      Log(1, xml2);
    }
    Log(256, "<Printing is complete>\r\n");
  }
  ExecuteXML(cmd);
}

}  // namespace zqn
