// The contract between the plug-in and the external error library "faults32.DLL": the
// records and enumerations that cross between them, with their layouts held by
// static_asserts, and the table of the library's entry points with their calling
// conventions. The error processor (errors.h) binds this table; the reference error
// library (faults32/) and the test doubles implement it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "standart/stdtypes.h"

namespace zqn {

// ---- Records and enumerations ----------------------------------------------------------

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

}  // namespace zqn
