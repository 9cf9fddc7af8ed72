// The library module: the six entry points the host calls by name, each through the edge
// (the library's floating-point state for the call, nothing raised to the host), and on
// Windows the module's entry, which tells the end of the process from an unload.
#include "host/RegDLLc.h"
#include "host/intfcom.h"
#include "platform/processexit.h"

#if defined(_WIN32)
#include <atomic>

#include "platform/win32.h"

namespace __gnu_cxx {
// The C++ runtime's own memory (its pool for exceptions thrown when memory runs out).
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace {
// At an unload the C++ runtime, linked into this module alone, gives its own memory back
// once every unit's shut-down step has run; else each load would leave it in the host.
struct TRuntimeUnload {
  ~TRuntimeUnload() {
    if (!zqn::platform::ProcessEnding()) __gnu_cxx::__freeres();
  }
};
}  // namespace

// Every free of the module (the C++ runtime's, the thread library's, the XML engine's) goes
// through here to the C runtime's own. At the end of the process the runtime's pass over the
// units' shut-down steps, which runs after DllMain and cannot be left out, frees the memory
// and locks of the static objects, while a thread that was killed inside the heap may hold
// its lock or have left it half changed: then nothing is given back, and the process takes
// the memory with it. The C runtime's free is looked up at the first call, while the
// process lives (the module's first free comes long before its end).
namespace {
using TFree = void(__cdecl*)(void*);
std::atomic<TFree> gRuntimeFree{nullptr};
}  // namespace

extern "C" void free(void* p) {
  if (!p || zqn::platform::ProcessEnding()) return;
  TFree f = gRuntimeFree.load(std::memory_order_relaxed);
  if (!f) {
    f = reinterpret_cast<TFree>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"msvcrt.dll"), "free")));
    gRuntimeFree.store(f, std::memory_order_relaxed);
  }
  f(p);
}

// Called by the runtime's entry before it runs the units' shut-down steps. A detach with
// lpReserved set is the end of the process (FreeLibrary passes none).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // Made at the first call, after every unit's start-up step: destroyed before their
  // shut-down steps, which the pool serves only when memory runs out.
  static TRuntimeUnload runtimeUnload;
  // The steps of the end write out what the logs still hold.
  if (reason == DLL_PROCESS_DETACH && reserved) zqn::platform::NoteProcessEnding();
  return TRUE;
}
#endif

#define ZQN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zqn;

ZQN_EXPORT TBoolean ZQN_REGISTER INITDLL(uint32_t handle, void* MemMgr, int32_t TypeNeeded,
                                         ZQN_STACK3(uint16_t VersionNeeded, tDLLInfo* DLLInfo, int32_t* error)) {
  return CatchAtEdge<TBoolean>(false, [&] { return FrameInitDLL(TypeNeeded, DLLInfo, error); });
}

ZQN_EXPORT void ZQN_REGISTER DONEDLL() {
  CatchAtEdgeVoid([] { FrameDoneDLL(); });
}

ZQN_EXPORT int32_t ZQN_STDCALL GetQX5ClientInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                                     iQX5ClientInterface** Intf) {
  return CatchAtEdge<int32_t>(ierException, [&] { return FrameGetClientInterface(Version, CallBacks, Number, Intf); });
}

ZQN_EXPORT int32_t ZQN_STDCALL GetQX5ServerInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                                     iQX5ServerInterface** Intf) {
  return CatchAtEdge<int32_t>(ierException, [&] { return FrameGetServerInterface(Version, CallBacks, Number, Intf); });
}

ZQN_EXPORT void ZQN_STDCALL QX5InterfaceClientEvents(int32_t Number, tInterfaceEvents* Events) {
  CatchAtEdgeVoid([&] { FrameClientEvents(Number, Events); });
}

ZQN_EXPORT void ZQN_STDCALL QX5InterfaceServerEvents(int32_t Number, tInterfaceEvents* Events) {
  CatchAtEdgeVoid([&] { FrameServerEvents(Number, Events); });
}

// The entry points have the types the host calls them through.
static_assert(std::is_same<decltype(&INITDLL), TINITDLLProc>::value, "INITDLL");
static_assert(std::is_same<decltype(&DONEDLL), TDONEDLLProc>::value, "DONEDLL");
static_assert(std::is_same<decltype(&GetQX5ClientInterface), TGetQX5ClientInterfaceProc>::value, "client entry");
static_assert(std::is_same<decltype(&GetQX5ServerInterface), TGetQX5ServerInterfaceProc>::value, "server entry");
static_assert(std::is_same<decltype(&QX5InterfaceClientEvents), TQX5InterfaceEventsProc>::value, "client events");
