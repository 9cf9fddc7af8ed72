// The edge of every call from the host. Each export and each interface operation runs
// its body through CatchAtEdge: for the length of the call the library's floating-point
// state replaces the host's (a host built by a Pascal-family compiler runs with x87 and
// SSE exceptions unmasked, under which libxml2 traps), and the host gets its own words
// back exactly on every way out; no exception of the library leaves towards the host.
// An exception the host's own code raised in a call out of this body (EHostException,
// HostCall.h) is the host's: once the body is unwound and the host's words are back, it
// is raised again from here, so that the host's frame around its call gets it.
#pragma once

#include "host/HostCall.h"
#include "platform/FloatState.h"

namespace zqn {

namespace edge {

// Runs f at the edge; true when the host's exception is to be raised again (in host).
template <class F>
bool Run(F&& f, platform::TForeignException& host) noexcept {
  platform::TFloatStateGuard floatState;
  bool raise = false;
  try {
    f();
  } catch (const EHostException& e) {
    host = e.Record();
    raise = true;
  } catch (...) {
  }
  platform::TForeignException pending;
  if (hostcall::TakePending(pending) && !raise) {
    host = pending;
    raise = true;
  }
  return raise;
}

}  // namespace edge

// f's result, or onError when f raised.
template <class R, class F>
R CatchAtEdge(R onError, F&& f) noexcept {
  R result = onError;
  platform::TForeignException host;
  if (edge::Run([&] { result = f(); }, host)) platform::RaiseForeign(host);
  return result;
}

template <class F>
void CatchAtEdgeVoid(F&& f) noexcept {
  platform::TForeignException host;
  if (edge::Run(f, host)) platform::RaiseForeign(host);
}

}  // namespace zqn
