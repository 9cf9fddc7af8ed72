// The error processor; see errors.h. The binding of the library is Faults32Binding.cpp.
#include "standart/errors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include <cxxabi.h>

#include "standart/Format.h"

namespace zqn {

// ---- Unit state ---------------------------------------------------------------------

int32_t DefSkipLevels = 1;
int32_t OsCallLevels = 0;
bool WasInitialized = false;
TOnProcessError OnProcessError = nullptr;
TOutStringToLogProc OutStringToLogProc = nullptr;

namespace {

// Several sender threads may report at once; a lost update only delays a cut request.
std::atomic<int32_t> nMes{0};
// Tick count of the last cut request; 0 doubles as "none yet", which CheckCutErrorFileIfNeed
// relies on.
std::atomic<uint32_t> LastCutDT{0};
std::atomic<TTickSource> gTickSource{nullptr};

uint32_t TickNow() {
  TTickSource s = gTickSource.load(std::memory_order_relaxed);
  return s ? s() : platform::GetTickCount();
}

// The handler that called ProcessError (the raise site of an exception that records
// none), and ProcessError's own frame, where a stack dump of the report starts.
thread_local const void* tReportSite = nullptr;
thread_local const void* tReportFrame = nullptr;

// This limit counts bytes, while the next one counts UTF-16 units.
constexpr size_t kLongTextMax = sizeof(tNewErrorInfo::OldExceptionLongText);
constexpr int32_t kLongMessageMax = sizeof(tNewErrorInfo::LongLastErrorMessage) / sizeof(char16_t);

// Obj must not be null, because typeid dereferences it. Other exceptions get their demangled name
// without the namespace, so std::runtime_error gives "runtime_error"; if demangling fails, the
// mangled name is used.
std::string ClassNameOf(const std::exception* Obj) {
  if (auto* e = dynamic_cast<const Exception*>(Obj)) return e->ClassName() ? e->ClassName() : "";
  const char* mangled = typeid(*Obj).name();
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && d) ? d : mangled;
  std::free(d);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The format routine over tagged arguments: integers and 8-bit texts.
AnsiString FormatTagged(const AnsiString& fmt, const TVarRec* Args, int32_t ArgsHigh) {
  // ArgsHigh is the last index, not a count, so -1 gives an empty list, as does a null Args.
  std::vector<TFormatArg> a;
  for (int32_t i = 0; Args && i <= ArgsHigh; ++i) {
    switch (Args[i].VType) {
      case vtInteger: a.emplace_back(static_cast<int>(Args[i].VInteger)); break;
      case vtPChar:
      case vtAnsiString: a.emplace_back(Args[i].VPChar); break;
      default: throw EFormatError("unsupported format argument");
    }
  }
  return FormatArgs(fmt, a);
}

}  // namespace

// ---- The error processor -------------------------------------------------------------

void ProcessError(int32_t ErrorCode, const std::string& ErrorMessage) {
  // The system error code of the report is the one the caller left, not one that the
  // conversion below may leave.
  const int lastError = platform::GetLastSystemError();
  // Both values must be taken in this function itself: in a function called from here they would
  // describe that function's caller and frame.
  tReportSite = __builtin_return_address(0);
  tReportFrame = __builtin_frame_address(0);
  tNewErrorInfo rec;
  std::memset(&rec, 0, sizeof rec);
  // Runs on every way out, including the raise at the end of ProcessFormatErrorRec. It clears the
  // thread's report site and frame so that they can't leak into a later report, and releases a
  // stream left in WriteTo after detaching it from the record.
  struct TRecordGuard {
    tNewErrorInfo& r;
    ~TRecordGuard() {
      tReportSite = nullptr;
      tReportFrame = nullptr;
      ITransportStream* w = r.WriteTo;
      r.WriteTo = nullptr;
      if (w) w->_Release();
    }
  } guard{rec};
  AnsiString text = platform::Utf8ToAnsi(ErrorMessage);
  // Must come before FillNewErrorInfo, which reads the system error code again for WinErr.
  platform::SetLastSystemError(lastError);
  FillNewErrorInfo(ErrorCode, text, rec);
  // The text is its own format here, without arguments. With retAsNeedRaise an exception leaves
  // this call only if the observer or the library sets the raise flag.
  ProcessFormatErrorRec(rec, nullptr, nullptr, -1, nullptr, retAsNeedRaise);
}

// The address step comes first because it resets the record, LogLevel included; a level set
// earlier would be lost. Code 99 is logged as debug, code 100 as error.
void FillNewErrorInfo(int32_t ErrorCode, const AnsiString& ErrorMessage, tNewErrorInfo& NewErrorInfo) {
  FillExceptionAddressVar(ErrorCode, DefSkipLevels + 1, NewErrorInfo, true);
  SetShortString(NewErrorInfo.ErrorMessage, ErrorMessage);
  NewErrorInfo.LogLevel = ErrorCode >= 100 ? llError : llDebug;
}

// Resets lengths and scalars but leaves the text buffers, Code, ErrorMessage and WriteTo alone. A
// caller with a fresh record must clear or set those itself, as ProcessError does with memset.
void InitNewErrorInfo(tNewErrorInfo& NewErrorInfo) {
  NewErrorInfo.Size = static_cast<int32_t>(sizeof(tNewErrorInfo));
  NewErrorInfo.State = 0;
  NewErrorInfo.reserved = 0;
  NewErrorInfo.OldExceptionText.Len = 0;
  NewErrorInfo.ExcEBP = 0;
  NewErrorInfo.ErrAddr = 0;
  NewErrorInfo.WinErr = 0;
  NewErrorInfo.LogLevel = 0;
  NewErrorInfo.OldExceptionLongTextLen = 0;
  NewErrorInfo.LongLastErrorMessageLen = 0;
  NewErrorInfo.ToIgnoreOnce = 0;
}

void FillExceptionAddressVar(int32_t ErrorCode, int32_t SkipLevels, tNewErrorInfo& NewErrorInfo,
                             bool NeedFillWin32Error) {
  InitNewErrorInfo(NewErrorInfo);
  NewErrorInfo.Code = ErrorCode;
  // Codes below 100 carry no context: WinErr, ErrAddr and the old exception text stay zero or
  // empty.
  if (ErrorCode < 100) return;
  if (NeedFillWin32Error) NewErrorInfo.WinErr = static_cast<uint32_t>(platform::GetLastSystemError());
  try {
    // Outside a handler there is no exception to describe, so ExcEBP and ErrAddr stay 0. A failure
    // while collecting the context is swallowed, and the report goes on with what was filled so
    // far.
    if (std::current_exception()) {
      // No stack walk here: the frame of the report is what a stack decoder of this
      // platform can start from; it is only handed to the library.
      const void* frame = tReportFrame ? tReportFrame : __builtin_frame_address(0);
      NewErrorInfo.ExcEBP = reinterpret_cast<uintptr_t>(frame);
      FillExceptionText(NewErrorInfo);
    }
  } catch (...) {
  }
}

void FillExceptionText(tNewErrorInfo& NewErrorInfo) {
  std::exception_ptr keep;
  const std::exception* obj = CurrentExceptionObject(keep);
  // No exception and a silent EAbort are treated alike: empty texts and the marker 1 in ErrAddr.
  // An exception not derived from std::exception leaves obj null but keep set, so it takes the
  // other branch and is reported as "Unknown exception".
  if (!keep || (obj && IsExceptionClassName(obj, "EAbort"))) {
    NewErrorInfo.ErrAddr = 1;
    NewErrorInfo.OldExceptionText.Len = 0;
    NewErrorInfo.OldExceptionLongTextLen = 0;
  } else {
    const void* at = nullptr;
    // The address is sought from the most to the least exact: the raise site the exception
    // recorded, the handler that called ProcessError, then the caller of this function.
    if (auto* e = dynamic_cast<const Exception*>(obj)) at = e->RaiseAddress();
    if (!at) at = tReportSite;
    if (!at) at = __builtin_return_address(0);
    NewErrorInfo.ErrAddr = reinterpret_cast<uintptr_t>(at);
    AnsiString t = platform::Utf8ToAnsi(ExceptObjectMessage());
    SetShortString(NewErrorInfo.OldExceptionText, t);
    // The same text is stored twice, each copy cut to its own buffer. No terminator is written, so
    // readers must go by the stored length.
    size_t n = std::min(t.size(), kLongTextMax);
    std::memcpy(NewErrorInfo.OldExceptionLongText, t.data(), n);
    NewErrorInfo.OldExceptionLongTextLen = static_cast<int32_t>(n);
  }
  NewErrorInfo.LongLastErrorMessageLen = 0;
}

std::string ExceptObjectMessage() {
  try {
    // Keeps the exception object alive while its message is read, since the pointers fetched below
    // belong to that object.
    std::exception_ptr keep;
    const std::exception* obj = CurrentExceptionObject(keep);
    if (!obj) return "Unknown exception";
    void* i = nullptr;
    if (SafeGetInterface(obj, IID_IExceptionInfo, &i))
      return platform::Utf16ToUtf8(static_cast<IExceptionInfo*>(i)->GetErrorMessage());
    const char* w = obj->what();
    return w ? w : "";
  } catch (...) {
    return "Unknown exception";
  }
}

bool IsExceptionClassName(const std::exception* Obj, const std::string& Name) {
  try {
    std::string cls;
    void* i = nullptr;
    if (SafeGetInterface(Obj, IID_IExceptionInfo, &i)) {
      const TShortString* s = static_cast<IExceptionInfo*>(i)->ClassNamePtr();
      cls = s ? ShortStringToAnsi(*s) : "";
    } else {
      if (!Obj) return false;
      cls = ClassNameOf(Obj);
    }
    return platform::CompareTextAZ(cls, Name) == 0;
  } catch (...) {
    return false;
  }
}

void ProcessFormatErrorRec(tNewErrorInfo& NewErrorInfo, pErrorInfo ErrorInfoPtr, const TVarRec* Args,
                           int32_t ArgsHigh, TPersistent* ParamObj, tRaiseExceptionType RaiseExceptionType) {
  // Must come first: the calls below go through the bound table. If binding fails, the exception
  // leaves here with nothing reported.
  CheckLoadLibrary();
  const bool ToProcess = NeedProcessForCode(NewErrorInfo.Code);
  AnsiString FullText;
  // The full text is built here just for a library without long-text support. It is made before
  // the observer and the library get the record, so changes they make to it do not show up in this
  // text.
  if (ToProcess && !(CompatibilityOptions() & SetBit(ecoLongText))) {
    // The text may hold the till's data: the checked formatter can only fail on it.
    try {
      FullText = FormatTagged(ShortStringToAnsi(NewErrorInfo.ErrorMessage), Args, ArgsHigh);
    } catch (...) {
      FullText.clear();
    }
  }
  bool needRaise = false;
  if (OnProcessError) OnProcessError(NewErrorInfo, needRaise, ErrorInfoPtr, Args, ArgsHigh);
  // The observer's answer goes in and the library may overwrite it; the value after the call
  // decides about the raise.
  uint8_t NeedRaise = needRaise ? 1 : 0;
  CallProcessFormatErrorRec(&NewErrorInfo, &NeedRaise, ErrorInfoPtr, Args, ArgsHigh);
  if (ToProcess) {
    try {
      // Texts of up to 256 bytes get no extra line. A 300-byte text for code 120 is logged as
      // "Full text for 120: " and the text. A failure while logging or cutting is swallowed so
      // that the raise below still happens.
      if (FullText.size() > 256) {
        FullText = "Full text for " + std::to_string(NewErrorInfo.Code) + ": " + FullText;
        OutStringToLog(lgErrors, FullText.c_str());
      }
      CheckCutErrorFileIfNeed();
    } catch (...) {
    }
  }
  if (RaiseExceptionType == retYes || (RaiseExceptionType == retAsNeedRaise && NeedRaise != 0)) {
    // Fetched after the library has processed the record, as the message for the exception may
    // come from this block.
    if (!ErrorInfoPtr) ErrorInfoPtr = GetErrorInfoPtr();
    AnsiString Msg;
    int32_t longLen = NewErrorInfo.LongLastErrorMessageLen;
    if ((CompatibilityOptions() & SetBit(ecoLongText)) && longLen > 0) {
      // The length comes from the library, so it is capped at the buffer's size; otherwise the
      // copy could read past the record.
      std::u16string w(static_cast<size_t>(std::min(longLen, kLongMessageMax)), u'\0');
      std::memcpy(&w[0], NewErrorInfo.LongLastErrorMessage, w.size() * sizeof(char16_t));
      Msg = platform::Utf8ToAnsi(platform::Utf16ToUtf8(w));
    } else if (ErrorInfoPtr) {
      Msg = ShortStringToAnsi(ErrorInfoPtr->FLastErrorMessage);
    }
    if (ErrorInfoPtr) ErrorInfoPtr->WasErrorInProtocolStack = ErrorInfoPtr->InProtocolStack;
    throw ProcessErrorException(NewErrorInfo.Code, platform::AnsiToUtf8(Msg), ParamObj);
  }
}

void OutStringToLog(tLogType LogType, const char* str) {
  if (OutStringToLogProc)
    OutStringToLogProc(LogType, str);
  else
    DoOutStringToLog(LogType, str);
}

// Unsigned subtraction keeps the distance right when the tick count wraps: t1 = 5 and t2 =
// 4294967290 give 11. The sign is meaningful only while the two are less than 2^31 ticks apart.
int32_t TimeDistance(uint32_t t1, uint32_t t2) { return static_cast<int32_t>(t1 - t2); }

void CheckCutErrorFileIfNeed() {
  const int32_t n = nMes.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint32_t now = TickNow();
  const uint32_t last = LastCutDT.load(std::memory_order_relaxed);
  // The 101st report since the last cut triggers one, or a gap above 30000 ticks: with last =
  // 1000, a report at 31000 does not cut and one at 31001 does. While last is 0, the distance is
  // the tick count itself, so the first report may cut at once or just start the clock.
  if (n > 100 || TimeDistance(now, last) > 30000) {
    CutErrorFileIfNeed();
    // The state is reset only after the cut returns, so if it throws, the next report tries again.
    // The tick is read afresh to leave out the time the cut took.
    nMes.store(0, std::memory_order_relaxed);
    LastCutDT.store(TickNow(), std::memory_order_relaxed);
  } else if (last == 0) {
    LastCutDT.store(now, std::memory_order_relaxed);
  }
}

int32_t CutCheckCount() { return nMes.load(std::memory_order_relaxed); }
uint32_t LastCutTick() { return LastCutDT.load(std::memory_order_relaxed); }
void SetTickSource(TTickSource source) { gTickSource.store(source, std::memory_order_relaxed); }
void ResetCutState() {
  nMes.store(0, std::memory_order_relaxed);
  LastCutDT.store(0, std::memory_order_relaxed);
}

pErrorInfo GetErrorInfoPtr() {
  CheckLoadLibrary();
  return Faults32DLL.GetErrorInfoPtr();
}

int32_t Faults32Version() {
  CheckLoadLibrary();
  // A library without the version export is told apart by its other entry: 17 with
  // SetLogFileInterface, else 15. Both are below 19, so CompatibilityOptions then grants neither
  // long text nor ignore-once.
  if (Faults32DLL.DLLVersion) return Faults32DLL.DLLVersion();
  return Faults32DLL.SetLogFileInterface ? 17 : 15;
}

tErrorsCompatibilityOptions CompatibilityOptions() {
  CheckLoadLibrary();
  tErrorsCompatibilityOptions r = 0;
  if (Faults32DLL.SetLogFileInterface) r |= SetBit(ecoSetFileInterface);
  // The options build on each other: version 19 gives long text, version 20 gives long text and
  // ignore-once.
  const int32_t v = Faults32Version();
  if (v >= 19) r |= SetBit(ecoLongText);
  if (v >= 20) r |= SetBit(ecoToIgnoreOnce);
  return r;
}

void SetLogFileInterface(tLogType LogType, ITransportStream* Intf) {
  CheckLoadLibrary();
  // The entry may be unbound, so this raises instead of calling through a null pointer;
  // FinalizeWriteInterfaces asks for the option first.
  if (!Faults32DLL.SetLogFileInterface) AssertFailed("Assertion failure", "standart/errors", 1338);
  Faults32DLL.SetLogFileInterface(LogType, Intf);
}

void FinalizeWriteInterfaces() {
  // Streams are detached from every log type before DONEDLL, so the library holds none of them
  // when it shuts down.
  if (CompatibilityOptions() & SetBit(ecoSetFileInterface))
    for (int t = lgErrors; t <= lgUser3; ++t) SetLogFileInterface(static_cast<tLogType>(t), nullptr);
  if (Faults32DLL.DONEDLL) Faults32DLL.DONEDLL();
}

void Init() {
  // Repeated calls do nothing, so a line output installed after start-up is not wiped by a later
  // Init.
  if (WasInitialized) return;
  OutStringToLogProc = nullptr;
  WasInitialized = true;
  // Three further links only on the system version 5.0, which is not this platform.
  OsCallLevels = 2;
}

namespace {
// Start-up and shut-down of the unit within the library module.
struct TErrorsUnit {
  TErrorsUnit() { Init(); }
  // Drops the observer so that no report made later in shut-down calls it. With
  // kInsideLibraryModule true, the library itself is not touched here.
  ~TErrorsUnit() {
    OnProcessError = nullptr;
    if (!kInsideLibraryModule) FinalizeWriteInterfaces();
  }
} gErrorsUnit;
}  // namespace

}  // namespace zqn
