// The binding of the external error library: loaded by its bare name on first use, its
// entry points bound by name into the table Faults32DLL under a lock; see errors.h.
#include <atomic>
#include <cstring>
#include <mutex>

#include "standart/Format.h"
#include "standart/errors.h"

namespace zqn {

const char* const Faults32ExportNames[39] = {
    "NeedProcessForCode", "SetPlaceInfo", "PrintExecutionStack", "PrintExecutionStackEx",
    "SetTranslateProc", "SetErrorCallback", "ProcessErrorRec", "ProcessFormatErrorRec",
    "TranslateErrorMessage", "CutErrorFileIfNeed", "OutStringToLog", "IgnoreError",
    "WriteToLogError", "ExceptError", "ClearErrorSpecials", "WriteToLog", "LastError",
    "LastErrorMessage", "EnterProtocolStack", "LeaveProtocolStack", "NoOSMode", "EnterNoOSMode",
    "LeaveNoOSMode", "GetNoOSMode", "GetNoOSComments", "SendSysErrorInfo", "SetCheckMemoryInfo",
    "ErrorsInStack", "ErrorInStackPos", "GetErrorInfoPtr", "GetErrorInfoSize", "InitErrorInfo",
    "SetLogFileInfo", "SetLogFileInterface", "AddIgnoreStackExceptionClassName", "DLLVersion",
    "DONEDLL", "LowGetStack", "DecodeStackToStreamIntf"};

TFaults32DLLMethods Faults32DLL{};

namespace {

std::mutex gBindLock;
// Set once the table is complete, or once binding has failed for good; written under
// gBindLock after everything it publishes.
std::atomic<bool> gBindDone{false};
std::string gBindFailure;  // the entry-point message of a failed binding
std::atomic<platform::TModuleHandle> LibHandle{nullptr};

void SetEntry(int index, void* address) {
  std::memcpy(reinterpret_cast<char*>(&Faults32DLL) + index * sizeof(void*), &address, sizeof address);
}

void BindLocked() {
  platform::TModuleHandle h = platform::LoadModule(DLL_FILE_NAME);
  if (!h) throw Exception(Format("Library %s not loaded. Windows error %d.", DLL_FILE_NAME, platform::LastLoadErrorCode()));
  LibHandle.store(h);
  std::memset(&Faults32DLL, 0, sizeof Faults32DLL);
  try {
    for (int i = 0; i < kRequiredFaults32Entries; ++i) SetEntry(i, GetProc(Faults32ExportNames[i], true));
  } catch (const Exception& e) {
    // The table stays as it is; no entry of it is used from now on.
    gBindFailure = e.Message();
    gBindDone.store(true, std::memory_order_release);
    throw;
  }
  if (!kInsideLibraryModule) SetEntry(33, GetProc(Faults32ExportNames[33], false));
  for (int i = 34; i < 39; ++i) SetEntry(i, GetProc(Faults32ExportNames[i], false));
  gBindDone.store(true, std::memory_order_release);
}

}  // namespace

void CheckLoadLibrary() {
  if (!gBindDone.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(gBindLock);
    if (!gBindDone.load(std::memory_order_relaxed)) BindLocked();
  }
  if (!gBindFailure.empty()) throw Exception(gBindFailure);
}

void* GetProc(const std::string& ProcName, bool RaiseNotFound) {
  void* p = platform::GetModuleProc(LibHandle.load(), ProcName.c_str());
  if (!p && RaiseNotFound)
    throw Exception(Format("The procedure entry point %s could not be located in the dynamic library %s.", ProcName,
                           DLL_FILE_NAME));
  return p;
}

bool NeedProcessForCode(int32_t Code) {
  CheckLoadLibrary();
  return Faults32DLL.NeedProcessForCode(Code) != 0;
}

void CutErrorFileIfNeed() {
  CheckLoadLibrary();
  Faults32DLL.CutErrorFileIfNeed();
}

void DoOutStringToLog(tLogType LogType, const char* str) {
  CheckLoadLibrary();
  Faults32DLL.DoOutStringToLog(LogType, str);
}

}  // namespace zqn
