// The video title interface object (see Main.h).
#include "title/Main.h"

#include "host/ExecuteXML.h"
#include "platform/modulelife.h"
#include "standart/Format.h"

namespace zqn {

namespace {

const TZQNVideoTitleInterfaceClass kVideoTitleClass;

// Start-up of the title pipeline: every object the frame creates is a video title
// interface object.
struct TMainStartup {
  TMainStartup() { InterfaceClass = &kVideoTitleClass; }
} gMainStartup;

const char kDescription[] = "ZQN Video Title Interface";

}  // namespace

const tInterfaceClass* VideoTitleInterfaceClass() { return &kVideoTitleClass; }

void TZQNVideoTitleInterfaceClass::FillDLLInfo(tDLLInfo* DLLInfo) const {
  TInterfaceClassOf<TZQNVideoTitleInterface>::FillDLLInfo(DLLInfo);
  SetShortStr(DLLInfo->Description, kDescription);
}

TZQNVideoTitleInterface::TZQNVideoTitleInterface(int32_t aNumber)
    : TCommonClientInterface(aNumber), FCommon2Intf(this), FCustDispIntf(this) {}

// One rule for both ways of teardown: the sender thread is asked to stop and has ended
// before the log goes. Released on the sender thread itself (the host lets go of the
// object from inside its XML executor), that thread cannot be waited for here: it ends its
// loop once back from the host and runs the same last steps alone.
TZQNVideoTitleInterface::~TZQNVideoTitleInterface() {
  if (InDestroy.exchange(true)) return;
  Log(0, LogTimeStamp() + "> Destroy");
  if (Sender) {
    Sender->Terminate();
    Sender->Queue().Wake();
  }
  Log(0, LogTimeStamp() + "while not Sender.WasTerminated do");
  if (Sender && Sender->IsCurrentThread()) {
    // The code stays mapped until this thread has ended.
    platform::KeepModuleForLoneEnd();
    std::shared_ptr<TTitleLogThread> log(std::move(LogThread));
    TSenderThread::FinishAlone(std::move(Sender), [log] { LastLines(log.get()); });
    return;
  }
  if (Sender) {
    // Woken every 100 ms until it reports the end. The wait is on the thread, not on its
    // wake-up event, which this loop would otherwise take back itself pass after pass and
    // so spin until the update in hand is done.
    while (!Sender->WasTerminated()) {
      if (!Sender->WaitForEnd(100)) Sender->Queue().Wake();
    }
  }
  Sender.reset();
  LastLines(LogThread.get());
  LogThread.reset();
}

void TZQNVideoTitleInterface::LastLines(TTitleLogThread* log) {
  if (!log) return;
  log->Log(0, LogTimeStamp() + "Sender.Free()");
  log->Log(0, LogTimeStamp() + "< Destroy");
}

void TZQNVideoTitleInterface::Log(int32_t level, const std::string& text) {
  if (LogThread) LogThread->Log(level, text);
}

int32_t TZQNVideoTitleInterface::Initialize() {
  bool testMode = GetIntSysParameter(0, SysTestMode, 0) != 0;
  std::string logName = platform::AnsiToUtf8(GetStrOwnParameter(0, AnsiString()));
  int32_t logLevel = GetIntOwnParameter(1, 0);
  LogThread.reset(new TTitleLogThread(logLevel, logName, testMode));
  TSenderSettings settings;
  settings.Log = LogThread.get();
  settings.InDestroy = &InDestroy;
  settings.Version = DLLVersion;
  settings.SendCommand = ExecuteXMLCommand;
  Sender.reset(new TSenderThread(std::move(settings)));
  Log(0, LogTimeStamp() + Format(". Interface initialized ver %d, log level %d", ClassRef()->CurrentDLLVersion(),
                                 LogThread->LogLevel()));
  RestCode = GetIntSysParameter(0, SysFullRestCode, 0);
  ServerID = GetIntSysParameter(0, SysThisServerIdent, 0);
  return 0;
}

void TZQNVideoTitleInterface::CustDispUpdate(int32_t Situation, const char16_t* xml) {
  if (Situation == 2 || Situation == 17) return;
  TSenderThread* s = Sender.get();
  if (!s) return;
  const TSenderQueue::TEnqueued q = s->Queue().Enqueue(Situation, xml);
  // The queue line is built only when level 2 reaches a log. An update that gave way at
  // the queue's bound is told by the sender thread, with the others of its run.
  if (LogThread && LogThread->Logs(2))
    Log(2, LogTimeStamp() + Format(" Queue %d, Situation %d", static_cast<long long>(q.Before), Situation) +
               (q.GaveWay ? " gave way: the queue is at its bound" : ""));
  if (!q.GaveWay) s->Queue().Wake();
}

void TZQNVideoTitleInterface::UpdateLost(const char* what) {
  try {
    if (FUpdateLossLogged.exchange(true)) return;
    Log(0, LogTimeStamp() + " A customer-display update was lost before it reached the queue: " + what +
               ". Later updates are taken as usual and carry the whole state of the till again; if this "
               "recurs, give the till's process more memory");
  } catch (...) {
  }
}

int32_t TZQNVideoTitleInterface::BeforeDestroy(TBoolean* ReadyToDestroy) {
  bool ready = true;
  if (TSenderThread* s = Sender.get()) ready = s->Queue().Empty();
  if (ReadyToDestroy) *ReadyToDestroy = ready;
  return 0;
}

IInterface* TZQNVideoTitleInterface::GetInterfaceRecord(const TGUID& iid) {
  if (iid == IID_iQX5CommonInterface2) return &FCommon2Intf;
  if (iid == IID_iQX5CustDispInterface) return &FCustDispIntf;
  return TCommonClientInterface::GetInterfaceRecord(iid);
}

int32_t ZQN_STDCALL TZQNVideoTitleInterface::TCommon2Record::BeforeDestroy(TBoolean* ReadyToDestroy) {
  return CatchAtEdge<int32_t>(ierException, [&] {
    return static_cast<TZQNVideoTitleInterface*>(FOwner)->BeforeDestroy(ReadyToDestroy);
  });
}

void ZQN_STDCALL TZQNVideoTitleInterface::TCustDispRecord::CustDispUpdate(int32_t Situation, const char16_t* xml) {
  auto* owner = static_cast<TZQNVideoTitleInterface*>(FOwner);
  CatchAtEdgeVoid([&] {
    // The update is lost either way; the owner says so once in its log.
    try {
      owner->CustDispUpdate(Situation, xml);
    } catch (const std::exception& e) {
      owner->UpdateLost(e.what());
    } catch (...) {
      owner->UpdateLost("Unknown exception");
    }
  });
}

}  // namespace zqn
