// The video title interface object (see Main.h).
#include "title/Main.h"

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

TZQNVideoTitleInterface::~TZQNVideoTitleInterface() {
  if (InDestroy.exchange(true)) return;
  Log(0, LogTimeStamp() + "> Destroy");
  if (Sender) {
    Sender->Terminate();
    Sender->ShowEvent.SetEvent();
  }
  Log(0, LogTimeStamp() + "while not Sender.WasTerminated do");
  if (Sender) {
    // This wait may itself take the event, so it is set again after every pass.
    while (!Sender->WasTerminated.load()) {
      Sender->ShowEvent.WaitFor(100);
      Sender->ShowEvent.SetEvent();
    }
  }
  Log(0, LogTimeStamp() + "Sender.Free()");
  Sender.reset();
  Log(0, LogTimeStamp() + "< Destroy");
  std::unique_ptr<TTitleLogThread> log = std::move(LogThread);
  log.reset();
}

void TZQNVideoTitleInterface::Log(int32_t level, const std::string& text) {
  if (LogThread) LogThread->Log(level, text);
}

int32_t TZQNVideoTitleInterface::Initialize() {
  bool testMode = GetIntSysParameter(0, "#SYS#TestMode", 0) != 0;
  std::string logName = platform::AnsiToUtf8(GetStrOwnParameter(0, AnsiString()));
  int32_t logLevel = GetIntOwnParameter(1, 0);
  LogThread.reset(new TTitleLogThread(logLevel, logName, testMode));
  Sender.reset(new TSenderThread(this));
  Log(0, LogTimeStamp() + Format(". Interface initialized ver %d, log level %d", ClassRef()->CurrentDLLVersion(),
                                 LogThread->LogLevel()));
  RestCode = GetIntSysParameter(0, "#SYS#FullRestCode", 0);
  ServerID = GetIntSysParameter(0, "#SYS#ThisServerIdent", 0);
  return 0;
}

void TZQNVideoTitleInterface::CustDispUpdate(int32_t Situation, const char16_t* xml) {
  if (Situation == 2 || Situation == 17) return;
  TSenderThread* s = Sender.get();
  if (!s) return;
  // The queue line is built only when level 2 reaches a log.
  if (LogThread && (LogThread->TestMode() || LogThread->LogLevel() >= 2)) {
    size_t n;
    {
      std::lock_guard<platform::TCriticalSection> g(s->cs);
      n = s->XMLs.size();
    }
    Log(2, LogTimeStamp() + Format(" Queue %d, Situation %d", static_cast<long long>(n), Situation));
  }
  std::string text = platform::Utf16ToUtf8(xml);
  {
    std::lock_guard<platform::TCriticalSection> g(s->cs);
    s->XMLs.push_back(TXmlEntry{std::move(text), Situation});
  }
  s->ShowEvent.SetEvent();
}

int32_t TZQNVideoTitleInterface::BeforeDestroy(TBoolean* ReadyToDestroy) {
  bool ready = true;
  if (TSenderThread* s = Sender.get()) {
    std::lock_guard<platform::TCriticalSection> g(s->cs);
    ready = s->XMLs.empty();
  }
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
  CatchAtEdgeVoid([&] { static_cast<TZQNVideoTitleInterface*>(FOwner)->CustDispUpdate(Situation, xml); });
}

}  // namespace zqn
