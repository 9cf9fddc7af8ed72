// The module's entry on Windows (see platform/modulelife.h): the runtime's entry, with the
// end of the process noted before it and the unload's last acts after it. Compiled only
// into a module, whose link names this entry and routes the module's TlsAlloc through
// ModuleTlsAlloc (zqn_module_entry in the top CMakeLists.txt).
#include <atomic>

#include "platform/modulelife.h"
#include "platform/module/ownheap.h"
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE, DWORD, LPVOID);

namespace {

// The thread library linked into the module (winpthreads) takes a thread-local slot of the
// process for its per-thread state when the attach first calls it (the runtime's
// registration of the unwind tables), and never gives it back. A process has some 1,088
// slots: about a thousand loads and unloads would leave none, and the next TlsAlloc of
// the thread library ends the process. Every slot the module's code takes is noted here
// and given back at the unload, after the runtime's last step and the thread library's.
constexpr int kNotedSlots = 8;
std::atomic<DWORD> gSlots[kNotedSlots];
std::atomic<int> gSlotCount{0};

// The system's TlsAlloc, as imported.
extern "C" DWORD(WINAPI* const gSystemTlsAlloc)() __asm__("___real__imp__TlsAlloc@0");

DWORD WINAPI ModuleTlsAlloc() {
  const DWORD slot = gSystemTlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) {
    const int n = gSlotCount.fetch_add(1);
    if (n < kNotedSlots) gSlots[n].store(slot);
  }
  return slot;
}

void GiveBackThreadLocalSlots() {
  const int n = gSlotCount.exchange(0);
  for (int i = 0; i < n && i < kNotedSlots; ++i) ::TlsFree(gSlots[i].load());
}

}  // namespace

// What the module's callers of TlsAlloc find in place of the system's import.
extern "C" __attribute__((used)) DWORD(WINAPI* const zqnModuleTlsAllocImport)() __asm__(
    "___wrap__imp__TlsAlloc@0") = ModuleTlsAlloc;

// A detach with reserved set is the end of the process (FreeLibrary passes none): the
// steps of the end (the logs' write-out) run before the units' shut-down steps, and
// nothing is given back. At an unload, once the runtime has run every shut-down step, the
// slots and the heap go with everything still in them (the C++ runtime's pool, what the
// XML engine keeps for the process).
extern "C" BOOL WINAPI ZqnModuleEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved) zqn::platform::NoteProcessEnding();
  const BOOL ok = DllMainCRTStartup(module, reason, reserved);
  if (reason == DLL_PROCESS_DETACH && !reserved) {
    GiveBackThreadLocalSlots();
    zqn::platform::ReleaseOwnHeap();
  }
  return ok;
}
