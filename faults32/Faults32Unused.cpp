// Entry points of the error library that the plug-in looks up but never calls. They do
// nothing, or answer "nothing there".
#include <cstring>

#include "Faults32Exports.h"

using namespace zqn;

// Stubs that keep the library's exported names and calling conventions without touching the log or
// the per-thread record that Faults32.cpp holds. Arguments are left unnamed where they are
// ignored. Where a result goes back through a pointer, the stub writes an empty one if the pointer
// is not null. GetErrorInfoSize and InitErrorInfo do give real results, and both rest on
// sizeof(tErrorInfo).
FAULTS32_EXPORT void ZQN_REGISTER SetPlaceInfo(const TShortString*) {}
FAULTS32_EXPORT void ZQN_REGISTER PrintExecutionStack() {}
FAULTS32_EXPORT void ZQN_REGISTER PrintExecutionStackEx(tLogType, int32_t) {}
FAULTS32_EXPORT void ZQN_REGISTER SetTranslateProc(TTranslateProc) {}
FAULTS32_EXPORT void ZQN_REGISTER SetErrorCallback(void*) {}
FAULTS32_EXPORT int32_t ZQN_REGISTER TranslateErrorMessage(int32_t, const char16_t*, const char16_t*, int32_t) {
  return 0;
}
FAULTS32_EXPORT void ZQN_REGISTER IgnoreError(int32_t) {}
FAULTS32_EXPORT void ZQN_REGISTER WriteToLogError(int32_t) {}
FAULTS32_EXPORT void ZQN_REGISTER ExceptError(int32_t) {}
FAULTS32_EXPORT void ZQN_REGISTER ClearErrorSpecials(int32_t) {}
FAULTS32_EXPORT void ZQN_REGISTER WriteToLog(tLogType, int32_t) {}
// Stays 0 even after ProcessErrorRec has logged a record.
FAULTS32_EXPORT int32_t ZQN_REGISTER LastError() { return 0; }
// Zeroing the length alone makes the string empty; its characters keep their old bytes.
FAULTS32_EXPORT void ZQN_REGISTER LastErrorMessage(TShortString* Result) {
  if (Result) Result->Len = 0;
}
FAULTS32_EXPORT void ZQN_REGISTER EnterProtocolStack() {}
FAULTS32_EXPORT void ZQN_REGISTER LeaveProtocolStack() {}
FAULTS32_EXPORT void ZQN_REGISTER NoOSMode(uint8_t) {}
FAULTS32_EXPORT void ZQN_REGISTER EnterNoOSMode(const char16_t*) {}
FAULTS32_EXPORT void ZQN_REGISTER LeaveNoOSMode() {}
FAULTS32_EXPORT uint8_t ZQN_REGISTER GetNoOSMode() { return 0; }
FAULTS32_EXPORT int32_t ZQN_REGISTER GetNoOSComments(void*, int32_t) { return 0; }
FAULTS32_EXPORT void ZQN_REGISTER SendSysErrorInfo(void*, void*, const TShortString*) {}
FAULTS32_EXPORT void ZQN_REGISTER SetCheckMemoryInfo(void*, int32_t, int32_t) {}
FAULTS32_EXPORT int32_t ZQN_REGISTER ErrorsInStack() { return 0; }
FAULTS32_EXPORT int32_t ZQN_REGISTER ErrorInStackPos(int32_t) { return 0; }
FAULTS32_EXPORT int32_t ZQN_REGISTER GetErrorInfoSize() { return static_cast<int32_t>(sizeof(tErrorInfo)); }
// Clears as many bytes as GetErrorInfoSize reports, so Info must point to at least that much
// writable memory; null is ignored.
FAULTS32_EXPORT void ZQN_REGISTER InitErrorInfo(pErrorInfo Info) {
  if (Info) std::memset(Info, 0, sizeof(tErrorInfo));
}
FAULTS32_EXPORT void ZQN_REGISTER SetLogFileInfo(tLogType, const TShortString*, int32_t, int32_t) {}

#ifndef FAULTS32_NO_OPTIONAL
// Defining FAULTS32_NO_OPTIONAL leaves this export and the next two out of the library.
FAULTS32_EXPORT void ZQN_REGISTER AddIgnoreStackExceptionClassName(const char*) {}
// The array is never filled, so the zero count is what tells a caller to read no entry.
FAULTS32_EXPORT void ZQN_REGISTER LowGetStack(tStackArray*, int32_t* Count, void*, pStackFrame) {
  if (Count) *Count = 0;
}
FAULTS32_EXPORT void ZQN_REGISTER DecodeStackToStreamIntf(ITransportStream*, tStackArray*, int32_t) {}
#endif
