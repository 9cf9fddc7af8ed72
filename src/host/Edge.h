// The edge of every call from the host. Each export and each interface operation runs
// its body through CatchAtEdge: for the length of the call the library's floating-point
// state replaces the host's (a host built by a Pascal-family compiler runs with x87 and
// SSE exceptions unmasked, under which libxml2 traps), and the host gets its own words
// back exactly on every way out; no exception leaves towards the host.
#pragma once

#include "platform/FloatState.h"

namespace zqn {

// f's result, or onError when f raised.
template <class R, class F>
R CatchAtEdge(R onError, F&& f) noexcept {
  platform::TFloatStateGuard floatState;
  try {
    return f();
  } catch (...) {
    return onError;
  }
}

template <class F>
void CatchAtEdgeVoid(F&& f) noexcept {
  platform::TFloatStateGuard floatState;
  try {
    f();
  } catch (...) {
  }
}

}  // namespace zqn
