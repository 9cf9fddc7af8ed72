// The per-thread component library on Windows: the sender thread joins COM's
// multi-threaded apartment. It has no message loop, and the host's interfaces reach it as
// plain interface tables, never marshalled, so the apartment that needs no loop is the one.
#include "platform/threads.h"

#include "platform/win32.h"

#include <objbase.h>

namespace zqn {
namespace platform {

namespace {
// Set when this thread's initialisation succeeded, so that only a successful one is undone.
thread_local bool tComInitialised = false;
}  // namespace

void InitThreadComponentModel() {
  if (tComInitialised) return;
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  tComInitialised = SUCCEEDED(hr);
}

void DoneThreadComponentModel() {
  if (!tComInitialised) return;
  tComInitialised = false;
  ::CoUninitialize();
}

}  // namespace platform
}  // namespace zqn
