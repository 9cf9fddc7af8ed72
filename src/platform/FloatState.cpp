// Floating-point control words of x86 (see FloatState.h). The instructions are the same on
// every x86 system, so this file serves every target; other processors have nothing to save.
#include "platform/FloatState.h"

namespace zqn {
namespace platform {

#if defined(__i386__) || defined(__x86_64__)

TFloatState GetFloatState() {
  TFloatState s;
#if defined(__i386__)
  __asm__ __volatile__("fnstcw %0" : "=m"(s.X87ControlWord));
#endif
  // Every processor that runs the host has SSE; the instruction needs no compiler flag.
  __asm__ __volatile__("stmxcsr %0" : "=m"(s.Mxcsr));
  return s;
}

void SetFloatState(const TFloatState& s) {
#if defined(__i386__)
  uint16_t cw = s.X87ControlWord;
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw));
#endif
  uint32_t m = s.Mxcsr;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(m));
}

#else

TFloatState GetFloatState() { return TFloatState(); }
void SetFloatState(const TFloatState&) {}

#endif

namespace {
// This thread's host state and whether one is known.
thread_local TFloatState tHostState;
thread_local bool tHostStateKnown = false;
}  // namespace

TFloatState HostFloatState() { return tHostStateKnown ? tHostState : GetFloatState(); }

void SetHostFloatState(const TFloatState& s) {
  tHostState = s;
  tHostStateKnown = true;
}

TFloatStateGuard::TFloatStateGuard() : saved_(GetFloatState()), outerHost_(tHostState), hadOuterHost_(tHostStateKnown) {
  SetHostFloatState(saved_);
  SetLibraryFloatState();
}

TFloatStateGuard::~TFloatStateGuard() {
  tHostState = outerHost_;
  tHostStateKnown = hadOuterHost_;
  SetFloatState(saved_);
}

void SetLibraryFloatState() {
  TFloatState s;
  s.X87ControlWord = kLibraryX87ControlWord;
  s.Mxcsr = kLibraryMxcsr;
  SetFloatState(s);
}

}  // namespace platform
}  // namespace zqn
