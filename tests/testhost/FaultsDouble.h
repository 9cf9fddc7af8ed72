// The test double of the error library (tests/title/faults_double.cpp), reached by the
// bare name the plug-in binds, so that a test reads the error records the library handed it.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace zqn {
namespace pipelinetest {

// The error library double, when it is on the library path.
struct TFaults {
  void (*Reset)() = nullptr;
  void (*AskRaise)(int) = nullptr;
  int (*Count)() = nullptr;
  int (*Report)(int, char*, int) = nullptr;
  static TFaults& Get() {
    static TFaults f = [] {
      TFaults r;
      // By the bare name the plug-in binds, so that both reach the same double.
      if (platform::TModuleHandle so = platform::LoadModule("faults32.DLL")) {
        r.Reset = reinterpret_cast<void (*)()>(platform::GetModuleProc(so, "FaultsDouble_Reset"));
        r.AskRaise = reinterpret_cast<void (*)(int)>(platform::GetModuleProc(so, "FaultsDouble_AskRaise"));
        r.Count = reinterpret_cast<int (*)()>(platform::GetModuleProc(so, "FaultsDouble_Count"));
        r.Report = reinterpret_cast<int (*)(int, char*, int)>(platform::GetModuleProc(so, "FaultsDouble_Report"));
      }
      return r;
    }();
    return f;
  }
  struct TEntry {
    int Code;
    std::string Message;
  };
  std::vector<TEntry> Reports() {
    std::vector<TEntry> r;
    char buf[512];
    for (int i = 0, n = Count(); i < n; ++i) {
      int code = Report(i, buf, sizeof buf);
      r.push_back({code, buf});
    }
    return r;
  }
};

}  // namespace pipelinetest
}  // namespace zqn
