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

// Saves the caller's state, sets the library's, and restores the caller's on every way out.
class TFloatStateGuard {
 public:
  TFloatStateGuard() : saved_(GetFloatState()) { SetLibraryFloatState(); }
  ~TFloatStateGuard() { SetFloatState(saved_); }
  TFloatStateGuard(const TFloatStateGuard&) = delete;
  TFloatStateGuard& operator=(const TFloatStateGuard&) = delete;

 private:
  TFloatState saved_;
};

}  // namespace platform
}  // namespace zqn
