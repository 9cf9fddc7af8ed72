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

std::string ExplainBindingFailure(const std::string& message) {
  const std::string start = Format("Library %s not loaded. Windows error ", DLL_FILE_NAME);
  if (message.compare(0, start.size(), start) != 0 || message.empty() || message.back() != '.') return message;
  const std::string number = message.substr(start.size(), message.size() - start.size() - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return message;
  std::string words;
#if defined(_WIN32)
  switch (std::stoi(number)) {
    case 126: words = "the library was not found"; break;
    case 193: words = "the file is not a library for 32-bit Windows"; break;
    case 127: words = "an entry point the library needs was not found"; break;
    case 5: words = "access to the library's file was denied"; break;
    case 1114: words = "the library failed to initialise"; break;
    default: break;
  }
#else
  // The loader gives no code here; its text of the last failed load on this thread (the
  // binding runs on the thread that reports) says why.
  const std::string why = platform::LastLoadErrorText();
  if (why.find("No such file") != std::string::npos)
    words = "the library was not found";
  else
    words = why;
#endif
  if (words.empty()) return message;
  return message.substr(0, message.size() - 1) + ": " + words + ".";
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
