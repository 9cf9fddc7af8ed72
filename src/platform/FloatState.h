// The floating-point state at the host boundary. A host built by a Pascal-family compiler
// runs with x87 exceptions unmasked, under which libxml2's start-up (NaN, infinity) and any
// division by zero would trap inside the host. Every call from the host runs under the
// library's own state and gives the host back exactly the words it had; every thread of the
// library sets the library's state once at its start.
#pragma once

#include <cstdint>

namespace zqn {
namespace platform {

// x87 control word: every exception masked, round to nearest, 64-bit precision (what GCC's
// code expects). MXCSR: every exception masked, round to nearest, no flush to zero.
constexpr uint16_t kLibraryX87ControlWord = 0x037F;
constexpr uint32_t kLibraryMxcsr = 0x1F80;

struct TFloatState {
  uint16_t X87ControlWord = 0;  // 0 where the target has no x87 unit in use (x86_64)
  uint32_t Mxcsr = 0;
};

TFloatState GetFloatState();
// Sets both words; status flags of the x87 unit that library code raised are cleared first,
// so that unmasking them again cannot fire a pending exception in the host.
void SetFloatState(const TFloatState& s);
// The library's state, for a thread's start.
void SetLibraryFloatState();

// The host's state on this thread: on the host's threads the words the innermost call from
// the host came with; on a thread of the library the host's words of the thread that
// started it (SetHostFloatState at its start). The current state where none is known.
TFloatState HostFloatState();
void SetHostFloatState(const TFloatState& s);

// The edge of a call from the host: saves the caller's state (and makes it this thread's
// host state for the call), sets the library's, and restores the caller's on every way out.
class TFloatStateGuard {
 public:
  TFloatStateGuard();
  ~TFloatStateGuard();
  TFloatStateGuard(const TFloatStateGuard&) = delete;
  TFloatStateGuard& operator=(const TFloatStateGuard&) = delete;

 private:
  TFloatState saved_;
  TFloatState outerHost_;
  bool hadOuterHost_;
};

// The inverse, around a call out to the host's code: the host's state for the call, the
// library's again after it. A host exception that this scope does not see end (one that
// leaves through the host's own frames) leaves the host its own words.
class THostFloatStateScope {
 public:
  THostFloatStateScope() : library_(GetFloatState()) { SetFloatState(HostFloatState()); }
  ~THostFloatStateScope() { SetFloatState(library_); }
  THostFloatStateScope(const THostFloatStateScope&) = delete;
  THostFloatStateScope& operator=(const THostFloatStateScope&) = delete;

 private:
  TFloatState library_;
};

}  // namespace platform
}  // namespace zqn
