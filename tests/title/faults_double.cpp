// A test double of the error library "faults32.DLL": it binds like the real one, records
// every error record it is handed, and can be told to ask for the error to be raised.
// Tests reach its records through the FaultsDouble_* functions.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TReport {
  int32_t Code;
  std::string Message;
};

std::mutex gLock;
std::vector<TReport> gReports;
bool gAskRaise = false;
// The library's error state: a short string first, then fields nobody here reads.
alignas(8) unsigned char gErrorInfo[512];

}  // namespace

EXPORT uint8_t ZQN_REGISTER NeedProcessForCode(int32_t) { return 1; }

#if ZQN_32BIT
EXPORT void ZQN_REGISTER ProcessFormatErrorRec(unsigned char* Info, uint8_t* NeedRaise, void*, int32_t, const void*)
#else
EXPORT void ZQN_REGISTER ProcessFormatErrorRec(unsigned char* Info, uint8_t* NeedRaise, void*, const void*, int32_t)
#endif
{
  int32_t code;
  std::memcpy(&code, Info + 4, 4);
  std::string message(reinterpret_cast<char*>(Info + 9), Info[8]);
  std::lock_guard<std::mutex> g(gLock);
  gReports.push_back({code, message});
  if (gAskRaise) {
    const char text[] = "raised on request of the error library";
    gErrorInfo[0] = sizeof(text) - 1;
    std::memcpy(gErrorInfo + 1, text, sizeof(text) - 1);
    *NeedRaise = 1;
  }
}

EXPORT void* ZQN_REGISTER GetErrorInfoPtr() { return gErrorInfo; }
EXPORT int32_t ZQN_REGISTER GetErrorInfoSize() { return 320; }
EXPORT int32_t ZQN_REGISTER DLLVersion() { return 19; }
EXPORT void ZQN_REGISTER CutErrorFileIfNeed() {}
EXPORT void ZQN_REGISTER OutStringToLog(uint8_t, const char*) {}

// Entries that this system binds but never calls.
#define UNUSED_ENTRY(name) EXPORT void ZQN_REGISTER name() {}
UNUSED_ENTRY(SetPlaceInfo)
UNUSED_ENTRY(PrintExecutionStack)
UNUSED_ENTRY(PrintExecutionStackEx)
UNUSED_ENTRY(SetTranslateProc)
UNUSED_ENTRY(SetErrorCallback)
UNUSED_ENTRY(ProcessErrorRec)
UNUSED_ENTRY(TranslateErrorMessage)
UNUSED_ENTRY(IgnoreError)
UNUSED_ENTRY(WriteToLogError)
UNUSED_ENTRY(ExceptError)
UNUSED_ENTRY(ClearErrorSpecials)
UNUSED_ENTRY(WriteToLog)
UNUSED_ENTRY(LastError)
UNUSED_ENTRY(LastErrorMessage)
UNUSED_ENTRY(EnterProtocolStack)
UNUSED_ENTRY(LeaveProtocolStack)
UNUSED_ENTRY(NoOSMode)
UNUSED_ENTRY(EnterNoOSMode)
UNUSED_ENTRY(LeaveNoOSMode)
UNUSED_ENTRY(GetNoOSMode)
UNUSED_ENTRY(GetNoOSComments)
UNUSED_ENTRY(SendSysErrorInfo)
UNUSED_ENTRY(SetCheckMemoryInfo)
UNUSED_ENTRY(ErrorsInStack)
UNUSED_ENTRY(ErrorInStackPos)
UNUSED_ENTRY(InitErrorInfo)
UNUSED_ENTRY(SetLogFileInfo)

// ---- For the tests ----------------------------------------------------------------------
EXPORT void FaultsDouble_Reset() {
  std::lock_guard<std::mutex> g(gLock);
  gReports.clear();
  gAskRaise = false;
}
EXPORT void FaultsDouble_AskRaise(int on) {
  std::lock_guard<std::mutex> g(gLock);
  gAskRaise = on != 0;
}
EXPORT int FaultsDouble_Count() {
  std::lock_guard<std::mutex> g(gLock);
  return static_cast<int>(gReports.size());
}
// Report i: its code, and its message copied into buf (NUL-terminated, cut to len - 1).
EXPORT int FaultsDouble_Report(int i, char* buf, int len) {
  std::lock_guard<std::mutex> g(gLock);
  if (i < 0 || i >= static_cast<int>(gReports.size())) return -1;
  std::string m = gReports[i].Message.substr(0, len > 0 ? len - 1 : 0);
  if (len > 0) std::memcpy(buf, m.c_str(), m.size() + 1);
  return gReports[i].Code;
}
