// Calls into the host's code from the library. The host's code may raise the system's own
// kind of exception (a structured exception on Windows: what a Pascal-family runtime
// raises, an access violation), which the C++ runtime's unwinding never sees. A call made
// through CallGuarded runs inside an exception frame of the library: such an exception is
// caught there, the host's frames above it are unwound by the system, and the call returns
// false with the exception's record. RaiseForeign raises a caught one again, so that the
// host's own frame further out gets it as the host raised it. After a stack overflow the
// thread's stack gets its guard page back before CallGuarded returns, so that a second
// overflow on that thread is caught as the first was.
//
// POSIX has no such exceptions: CallGuarded is a plain call there.
#pragma once

#include <cstdint>

namespace zqn {
namespace platform {

// What the system said of an exception caught in the host's code.
struct TForeignException {
  uint32_t Code = 0;
  uint32_t Flags = 0;
  const void* Address = nullptr;
  uint32_t ParameterCount = 0;
  uintptr_t Parameters[15] = {};
};

// Runs fn(arg). True when it returned; false when an exception of the system's kind left
// it, with what filled in. fn must let no C++ exception out (the frame is the system's).
bool CallGuarded(void (*fn)(void*), void* arg, TForeignException* what) noexcept;

// Raises the exception again from here, with its code, flags and parameters (Windows);
// nothing elsewhere. Returns only where nothing was raised.
void RaiseForeign(const TForeignException& e) noexcept;

// True on a thread the library started (TThread); false on the host's.
bool OnLibraryThread() noexcept;
void MarkLibraryThread() noexcept;

}  // namespace platform
}  // namespace zqn
