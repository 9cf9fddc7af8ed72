// The library module: the six entry points the host calls by name, each through the edge
// (the library's floating-point state for the call, nothing raised to the host). The
// module's entry on Windows is src/platform/module/'s.
#include "host/RegDLLc.h"
#include "host/intfcom.h"

// Each entry point hands its arguments to a Frame function through an edge wrapper, which also
// takes the result to return if the body throws. The bodies share the stored host callback and the
// registry of live objects: an interface request sets the callback and looks up or creates an
// object, and DONEDLL clears both.
#define ZQN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zqn;

// Only TypeNeeded 3 or 0 is accepted; 1, for example, returns false with error 114.
ZQN_EXPORT TBoolean ZQN_REGISTER INITDLL(uint32_t handle, void* MemMgr, int32_t TypeNeeded,
                                         ZQN_STACK3(uint16_t VersionNeeded, tDLLInfo* DLLInfo, int32_t* error)) {
  return CatchAtEdge<TBoolean>(false, [&] { return FrameInitDLL(TypeNeeded, DLLInfo, error); });
}

// If objects are still alive, the module is loaded once more so that their code stays mapped.
ZQN_EXPORT void ZQN_REGISTER DONEDLL() {
  CatchAtEdgeVoid([] { FrameDoneDLL(); });
}

// A repeated Number yields the existing object with one more reference, not a second object.
ZQN_EXPORT int32_t ZQN_STDCALL GetQX5ClientInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                                     iQX5ClientInterface** Intf) {
  return CatchAtEdge<int32_t>(ierException, [&] { return FrameGetClientInterface(Version, CallBacks, Number, Intf); });
}

// The callback is stored and the versions are checked before the request is refused, and no object
// is created.
ZQN_EXPORT int32_t ZQN_STDCALL GetQX5ServerInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                                     iQX5ServerInterface** Intf) {
  return CatchAtEdge<int32_t>(ierException, [&] { return FrameGetServerInterface(Version, CallBacks, Number, Intf); });
}

// The mask is the same for any Number.
ZQN_EXPORT void ZQN_STDCALL QX5InterfaceClientEvents(int32_t Number, tInterfaceEvents* Events) {
  CatchAtEdgeVoid([&] { FrameClientEvents(Number, Events); });
}

ZQN_EXPORT void ZQN_STDCALL QX5InterfaceServerEvents(int32_t Number, tInterfaceEvents* Events) {
  CatchAtEdgeVoid([&] { FrameServerEvents(Number, Events); });
}

// The entry points have the types the host calls them through.
static_assert(std::is_same<decltype(&INITDLL), TINITDLLProc>::value, "INITDLL");
// A changed signature stops the build here instead of corrupting a call from the host.
static_assert(std::is_same<decltype(&DONEDLL), TDONEDLLProc>::value, "DONEDLL");
static_assert(std::is_same<decltype(&GetQX5ClientInterface), TGetQX5ClientInterfaceProc>::value, "client entry");
static_assert(std::is_same<decltype(&GetQX5ServerInterface), TGetQX5ServerInterfaceProc>::value, "server entry");
static_assert(std::is_same<decltype(&QX5InterfaceClientEvents), TQX5InterfaceEventsProc>::value, "client events");
