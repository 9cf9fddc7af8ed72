// The error processor: a reported code and text become an error record that goes to the
// external error library "faults32.DLL", which keeps the error log and may ask for the
// error to be raised. Also the exception that error processing raises, the records and
// enumerations of the library boundary, and the binding of the library's entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/platform.h"
#include "standart/stdtypes.h"

namespace zqn {

// ---- Exceptions ---------------------------------------------------------------------

// The platform's streamable object base: what a parameter object of an exception is.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
};

// A list of text lines.
using TStrings = std::vector<std::string>;

// The parameter block of a ProcessErrorException, as a memory block or a size.
struct IExceptionParam : IInterface {
  virtual uint32_t ZQN_REGISTER GetParamMem() = 0;
  virtual void ZQN_REGISTER SetParamMem(uint32_t h) = 0;
  virtual int32_t ZQN_REGISTER GetParamSize() = 0;
  virtual void ZQN_REGISTER SetParamSize(int32_t s) = 0;
};
constexpr TGUID IID_IExceptionParam = {0xE0ED0B79, 0xA978, 0x41AE, {0x9E, 0xFA, 0x4A, 0xEB, 0xCD, 0xFF, 0x58, 0xC8}};

// Answered by a parameter object that carries a stack dump. The list belongs to the object.
struct IErrorStackStrings : IInterface {
  virtual TStrings* ZQN_REGISTER GetErrorStack() = 0;
};
constexpr TGUID IID_IErrorStackStrings = {0xADC5D395, 0x8B97, 0x4D0E, {0x84, 0x5A, 0xB6, 0x0A, 0xFB, 0xFB, 0xF1, 0x41}};

// A message that starts with this character was final when it was handed over.
constexpr char16_t TransferMessageChar = u'\u0001';

// Message format of ProcessErrorException: the code, then the text.
extern std::string ZQNErrorFormat;

// "ZQNERR(code):mes", or mes without its first character when that is TransferMessageChar.
std::string ErrorMessageForException(int32_t code, const std::string& mes);

// The exception that error processing raises. It owns its parameter block (a memory
// block of the platform) and its parameter object. A copy (the exception machinery may
// make one) gets a copy of the block and shares the object.
class ProcessErrorException : public TInterfacedException, public IExceptionParam {
 public:
  ProcessErrorException(int32_t code, const std::string& mes);
  // Takes ownership of aParamObj (null allowed).
  ProcessErrorException(int32_t code, const std::string& mes, TPersistent* aParamObj);
  ProcessErrorException(const ProcessErrorException& o);
  ProcessErrorException& operator=(const ProcessErrorException&) = delete;
  ~ProcessErrorException() override;
  const char* ClassName() const override { return "ProcessErrorException"; }

  bool GetInterface(const TGUID& iid, void** obj) override;
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override { return 1; }
  int32_t ZQN_STDCALL _Release() override { return 1; }
  int32_t ZQN_STDCALL GetErrorCode() override { return ErrorCode; }

  uint32_t ZQN_REGISTER GetParamMem() override { return ParamMem; }
  // Does not free a block it replaces.
  void ZQN_REGISTER SetParamMem(uint32_t h) override { ParamMem = h; }
  int32_t ZQN_REGISTER GetParamSize() override { return ParamSize; }
  void ZQN_REGISTER SetParamSize(int32_t s) override { ParamSize = s; }

  TPersistent* GetParamObj() const { return fParamObj.get(); }
  // Frees the parameter block and the current object, then takes ownership of aParamObj.
  void SetParamObj(TPersistent* aParamObj);
  // The parameter object's stack lines, or null.
  TStrings* ErrorStack();

  int32_t ErrorCode;

 private:
  platform::TMemHandle ParamMem = 0;
  int32_t ParamSize = 0;
  std::shared_ptr<TPersistent> fParamObj;
};

// ---- Records and enumerations of the error library boundary --------------------------

constexpr const char* DLL_FILE_NAME = "faults32.DLL";
constexpr int32_t MaxStackDepth = 100;

enum : uint8_t {
  llUndefined = 0, llFatal = 1, llSevere = 2, llError = 3,
  llWarning = 4, llInfo = 5, llDebug = 6, llTalkative = 7
};

enum tLogType : uint8_t { lgErrors = 0, lgDebug = 1, lgTaskDump = 2, lgFatal = 3, lgUser2 = 4, lgUser3 = 5 };
constexpr tLogType lgCalcLog = lgUser3;

// Sets of the enumerations below: one byte, bit n for ordinal n.
enum tErrorStateType : uint8_t {
  esIgnoreStack = 0, esNeedWriteHeader = 1, esNoStackDump = 2, esLogManyTimes = 3,
  esNoAdditionToErrorText = 4, esNoTranslate = 5, esGetWinErrorOn0 = 6
};
using tErrorState = uint8_t;
enum tErrorOptionsType : uint8_t { eoExceptInternal = 0, eoNoStackDump = 1, eoLogManyTimes = 2, eoNoAdditionToErrorText = 3 };
using tErrorOptions = uint8_t;

enum tRaiseExceptionType : uint8_t { retYes = 0, retNo = 1, retAsNeedRaise = 2 };
enum tErrorsCompatibilityOption : uint8_t { ecoSetFileInterface = 0, ecoLongText = 1, ecoToIgnoreOnce = 2 };
using tErrorsCompatibilityOptions = uint8_t;
constexpr uint8_t SetBit(uint8_t ordinal) { return static_cast<uint8_t>(1u << ordinal); }

#pragma pack(push, 1)
// The error record handed to the library. Fields that hold an address are
// pointer-sized; Size holds sizeof.
struct tNewErrorInfo {
  int32_t Size;
  int32_t Code;
  TShortString ErrorMessage;
  TShortString OldExceptionText;
  uintptr_t ExcEBP;
  uintptr_t ErrAddr;
  uint32_t WinErr;
  tErrorState State;
  uint8_t LogLevel;
  uint16_t reserved;
  ITransportStream* WriteTo;
  int32_t OldExceptionLongTextLen;
  char OldExceptionLongText[4096];
  int32_t LongLastErrorMessageLen;
  char16_t LongLastErrorMessage[4096];
  uint8_t ToIgnoreOnce;
};

// The library's own error state; the library hands out its address.
struct tErrorInfo {
  TShortString FLastErrorMessage;
  uint8_t WasErrorInProtocolStack;
  tErrorState State;
  uint8_t InProtocolStack;
  tErrorOptions Options;
  int32_t IgnoreFrom;
  int32_t IgnoreTo;
  int32_t Reserved;
  uintptr_t ExceptObject;
  int32_t ErrorStackSize;
  int32_t ErrorStack[10];  // ErrorStack[0] is also FLastError
};

struct tStackFrame {
  uintptr_t NextEBP;
  uintptr_t RetIP;
};
#pragma pack(pop)

// One format argument in the platform's tagged form.
struct TVarRec {
  union {
    int32_t VInteger;
    const char* VPChar;
    const void* VPointer;
  };
  uint8_t VType;
};
using pErrorInfo = tErrorInfo*;
using pStackFrame = tStackFrame*;
using tStackArray = uintptr_t[MaxStackDepth + 1];
// Tags of TVarRec understood by the error processor's formatting.
enum : uint8_t { vtInteger = 0, vtPChar = 6, vtAnsiString = 11 };

constexpr size_t kNewErrorInfoSize = ZQN_32BIT ? 12837 : 12849;
static_assert(sizeof(tNewErrorInfo) == kNewErrorInfoSize, "tNewErrorInfo size");
static_assert(offsetof(tNewErrorInfo, Size) == 0, "");
static_assert(offsetof(tNewErrorInfo, Code) == 4, "");
static_assert(offsetof(tNewErrorInfo, ErrorMessage) == 8, "");
static_assert(offsetof(tNewErrorInfo, OldExceptionText) == 264, "");
static_assert(offsetof(tNewErrorInfo, ExcEBP) == 520, "");
static_assert(offsetof(tErrorInfo, FLastErrorMessage) == 0, "");
static_assert(offsetof(tErrorInfo, WasErrorInProtocolStack) == 256, "");
static_assert(offsetof(tErrorInfo, State) == 257, "");
static_assert(offsetof(tErrorInfo, InProtocolStack) == 258, "");
static_assert(offsetof(tErrorInfo, Options) == 259, "");
static_assert(offsetof(tErrorInfo, IgnoreFrom) == 260, "");
static_assert(offsetof(tErrorInfo, IgnoreTo) == 264, "");
static_assert(offsetof(tErrorInfo, Reserved) == 268, "");
static_assert(offsetof(tErrorInfo, ExceptObject) == 272, "");
#if ZQN_32BIT
static_assert(offsetof(tNewErrorInfo, ErrAddr) == 524, "");
static_assert(offsetof(tNewErrorInfo, WinErr) == 528, "");
static_assert(offsetof(tNewErrorInfo, State) == 532, "");
static_assert(offsetof(tNewErrorInfo, LogLevel) == 533, "");
static_assert(offsetof(tNewErrorInfo, reserved) == 534, "");
static_assert(offsetof(tNewErrorInfo, WriteTo) == 536, "");
static_assert(offsetof(tNewErrorInfo, OldExceptionLongTextLen) == 540, "");
static_assert(offsetof(tNewErrorInfo, OldExceptionLongText) == 544, "");
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessageLen) == 4640, "");
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessage) == 4644, "");
static_assert(offsetof(tNewErrorInfo, ToIgnoreOnce) == 12836, "");
static_assert(sizeof(tErrorInfo) == 320, "tErrorInfo size");
static_assert(offsetof(tErrorInfo, ErrorStackSize) == 276, "");
static_assert(offsetof(tErrorInfo, ErrorStack) == 280, "");
static_assert(sizeof(tStackFrame) == 8, "");
static_assert(sizeof(TVarRec) == 8, "");
#else
// Address fields are 8 bytes here; everything after the first of them moves on.
static_assert(offsetof(tNewErrorInfo, ErrAddr) == 528, "");
static_assert(offsetof(tNewErrorInfo, WinErr) == 536, "");
static_assert(offsetof(tNewErrorInfo, State) == 540, "");
static_assert(offsetof(tNewErrorInfo, LogLevel) == 541, "");
static_assert(offsetof(tNewErrorInfo, reserved) == 542, "");
static_assert(offsetof(tNewErrorInfo, WriteTo) == 544, "");
static_assert(offsetof(tNewErrorInfo, OldExceptionLongTextLen) == 552, "");
static_assert(offsetof(tNewErrorInfo, OldExceptionLongText) == 556, "");
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessageLen) == 4652, "");
static_assert(offsetof(tNewErrorInfo, LongLastErrorMessage) == 4656, "");
static_assert(offsetof(tNewErrorInfo, ToIgnoreOnce) == 12848, "");
static_assert(sizeof(tErrorInfo) == 324, "tErrorInfo size");
static_assert(offsetof(tErrorInfo, ErrorStackSize) == 280, "");
static_assert(offsetof(tErrorInfo, ErrorStack) == 284, "");
#endif

// ---- The table of the library's entry points ------------------------------------------
// All register convention except ProcessErrorRec (stdcall). ProcessFormatErrorRec has
// two stack arguments (the format arguments: address, index of the last); on 32-bit
// they are declared in reverse order, and CallProcessFormatErrorRec puts them right.

using TTranslateProc = int32_t(ZQN_REGISTER*)(int32_t, const char16_t*, const char16_t*, int32_t);

struct TFaults32DLLMethods {
  uint8_t(ZQN_REGISTER* NeedProcessForCode)(int32_t Code);
  void(ZQN_REGISTER* SetPlaceInfo)(const TShortString* Place);
  void(ZQN_REGISTER* PrintExecutionStack)();
  void(ZQN_REGISTER* PrintExecutionStackEx)(tLogType LogType, int32_t Levels);
  void(ZQN_REGISTER* SetTranslateProc)(TTranslateProc Proc);
  void(ZQN_REGISTER* SetErrorCallback)(void* Callback);
  void(ZQN_STDCALL* ProcessErrorRec)(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo);
#if ZQN_32BIT
  void(ZQN_REGISTER* ProcessFormatErrorRec)(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo,
                                            int32_t ArgsHigh, const TVarRec* Args);
#else
  void(ZQN_REGISTER* ProcessFormatErrorRec)(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo,
                                            const TVarRec* Args, int32_t ArgsHigh);
#endif
  int32_t(ZQN_REGISTER* TranslateErrorMessage)(int32_t Code, const char16_t* Src, const char16_t* Dst, int32_t Len);
  void(ZQN_REGISTER* CutErrorFileIfNeed)();
  void(ZQN_REGISTER* DoOutStringToLog)(tLogType LogType, const char* str);
  void(ZQN_REGISTER* IgnoreError)(int32_t Code);
  void(ZQN_REGISTER* WriteToLogError)(int32_t Code);
  void(ZQN_REGISTER* ExceptError)(int32_t Code);
  void(ZQN_REGISTER* ClearErrorSpecials)(int32_t Code);
  void(ZQN_REGISTER* WriteToLog)(tLogType LogType, int32_t Code);
  int32_t(ZQN_REGISTER* LastError)();
  void(ZQN_REGISTER* LastErrorMessage)(TShortString* Result);  // a short-string result
  void(ZQN_REGISTER* EnterProtocolStack)();
  void(ZQN_REGISTER* LeaveProtocolStack)();
  void(ZQN_REGISTER* NoOSMode)(uint8_t On);
  void(ZQN_REGISTER* EnterNoOSMode)(const char16_t* Comment);
  void(ZQN_REGISTER* LeaveNoOSMode)();
  uint8_t(ZQN_REGISTER* GetNoOSMode)();
  int32_t(ZQN_REGISTER* GetNoOSComments)(void* Buffer, int32_t Size);
  void(ZQN_REGISTER* SendSysErrorInfo)(void* A, void* B, const TShortString* Text);
  void(ZQN_REGISTER* SetCheckMemoryInfo)(void* A, int32_t B, int32_t C);
  int32_t(ZQN_REGISTER* ErrorsInStack)();
  int32_t(ZQN_REGISTER* ErrorInStackPos)(int32_t Pos);
  pErrorInfo(ZQN_REGISTER* GetErrorInfoPtr)();
  int32_t(ZQN_REGISTER* GetErrorInfoSize)();
  void(ZQN_REGISTER* InitErrorInfo)(pErrorInfo Info);
  void(ZQN_REGISTER* OldSetLogFileInfo)(tLogType LogType, const TShortString* Name, int32_t A, int32_t B);
  void(ZQN_REGISTER* SetLogFileInterface)(tLogType LogType, ITransportStream* Intf);
  void(ZQN_REGISTER* AddIgnoreStackExceptionClassName)(const char* Name);
  int32_t(ZQN_REGISTER* DLLVersion)();
  void(ZQN_REGISTER* DONEDLL)();
  void(ZQN_REGISTER* LowGetStack)(tStackArray* Stack, int32_t* Count, void* Addr, pStackFrame Frame);
  void(ZQN_REGISTER* DecodeStackToStreamIntf)(ITransportStream* Stream, tStackArray* Stack, int32_t Count);
};
static_assert(sizeof(TFaults32DLLMethods) == 39 * sizeof(void*), "39 entries");

// Export names of the table, in table order. Entry 34 is looked up under the name of
// its own entry.
extern const char* const Faults32ExportNames[39];
constexpr int kRequiredFaults32Entries = 33;  // entries 0 to 32

// The bound table: read only after CheckLoadLibrary has returned.
extern TFaults32DLLMethods Faults32DLL;

// Binds the library by its bare name, under a lock, on first use. Raises Exception with
// "Library faults32.DLL not loaded. Windows error %d." (the next call tries again) or,
// when a required export is missing, the entry-point message, and the same again on
// every later call.
void CheckLoadLibrary();
// The loaded library's export ProcName (letter case counts), or null. RaiseNotFound:
// a missing export raises the entry-point message instead.
void* GetProc(const std::string& ProcName, bool RaiseNotFound);

bool NeedProcessForCode(int32_t Code);
void CutErrorFileIfNeed();
void DoOutStringToLog(tLogType LogType, const char* str);

inline void CallProcessFormatErrorRec(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo,
                                      const TVarRec* Args, int32_t ArgsHigh) {
#if ZQN_32BIT
  Faults32DLL.ProcessFormatErrorRec(Info, NeedRaise, ErrorInfo, ArgsHigh, Args);
#else
  Faults32DLL.ProcessFormatErrorRec(Info, NeedRaise, ErrorInfo, Args, ArgsHigh);
#endif
}

// ---- The error processor -----------------------------------------------------------

// Observer called with each record before the library (nothing in this system sets it).
using TOnProcessError = void (*)(tNewErrorInfo& NewErrorInfo, bool& NeedRaise, pErrorInfo ErrorInfoPtr,
                                 const TVarRec* Args, int32_t ArgsHigh);
// Replacement for the library's line output (nothing in this system sets it).
using TOutStringToLogProc = void (*)(tLogType LogType, const char* str);

extern int32_t DefSkipLevels;
extern int32_t OsCallLevels;
extern bool WasInitialized;
extern TOnProcessError OnProcessError;
extern TOutStringToLogProc OutStringToLogProc;

// Reports an error (call it from inside the exception handler for the context of the
// exception being handled). Raises Exception when the library cannot be bound, and
// ProcessErrorException(ErrorCode, ...) when the library asks for a raise; whatever the
// library's entry points raise passes through.
void ProcessError(int32_t ErrorCode, const std::string& ErrorMessage);

// The record goes to the library; Args/ArgsHigh are the format arguments (null, -1 for
// none); ParamObj (owned by the raised exception, else by the caller) may be null.
void ProcessFormatErrorRec(tNewErrorInfo& NewErrorInfo, pErrorInfo ErrorInfoPtr, const TVarRec* Args,
                           int32_t ArgsHigh, TPersistent* ParamObj, tRaiseExceptionType RaiseExceptionType);

void FillNewErrorInfo(int32_t ErrorCode, const AnsiString& ErrorMessage, tNewErrorInfo& NewErrorInfo);
void FillExceptionAddressVar(int32_t ErrorCode, int32_t SkipLevels, tNewErrorInfo& NewErrorInfo,
                             bool NeedFillWin32Error);
void InitNewErrorInfo(tNewErrorInfo& NewErrorInfo);
void FillExceptionText(tNewErrorInfo& NewErrorInfo);
// The text of the exception being handled, or "Unknown exception".
std::string ExceptObjectMessage();
// Compares the class name of Obj with Name, ignoring the case of A to Z only.
bool IsExceptionClassName(const std::exception* Obj, const std::string& Name);
void OutStringToLog(tLogType LogType, const char* str);
void CheckCutErrorFileIfNeed();
int32_t TimeDistance(uint32_t t1, uint32_t t2);
pErrorInfo GetErrorInfoPtr();
void SetLogFileInterface(tLogType LogType, ITransportStream* Intf);
void FinalizeWriteInterfaces();
tErrorsCompatibilityOptions CompatibilityOptions();
int32_t Faults32Version();
void Init();

// State of the cut rule: reports since the last cut request, and its tick count (0: none).
int32_t CutCheckCount();
uint32_t LastCutTick();
// Seams for tests: the tick count source (null: the system's) and the cut state.
using TTickSource = uint32_t (*)();
void SetTickSource(TTickSource source);
void ResetCutState();

}  // namespace zqn
