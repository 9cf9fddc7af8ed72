// The error processor: a reported code and text become an error record that goes to the
// external error library "faults32.DLL", which keeps the error log and may ask for the
// error to be raised; and the binding of the library's entry points. The records and the
// entry table are the library's contract (Faults32Intf.h); the exception raised on the
// library's request is ProcessErrorException (ProcessErrorException.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com.h"
#include "platform/platform.h"
#include "standart/Faults32Intf.h"
#include "standart/ProcessErrorException.h"
#include "standart/stdtypes.h"

namespace zqn {

// Enumerations of the error processor.
enum tRaiseExceptionType : uint8_t { retYes = 0, retNo = 1, retAsNeedRaise = 2 };
enum tErrorsCompatibilityOption : uint8_t { ecoSetFileInterface = 0, ecoLongText = 1, ecoToIgnoreOnce = 2 };
using tErrorsCompatibilityOptions = uint8_t;

// ---- The binding ---------------------------------------------------------------------

constexpr const char* DLL_FILE_NAME = "faults32.DLL";

// The error unit is always part of a library module (the plug-in): the entry point
// SetLogFileInterface is never bound, and shut-down leaves the library's DONEDLL alone.
// Test programs that link the unit behave as the plug-in does.
constexpr bool kInsideLibraryModule = true;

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
// A message of CheckLoadLibrary with the system's load error said in words where it is
// one a reader meets ("Library faults32.DLL not loaded. Windows error 126: the library
// was not found."); any other message unchanged.
std::string ExplainBindingFailure(const std::string& message);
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
