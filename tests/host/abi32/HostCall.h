// Calls into the plug-in the way the 32-bit host does, with its own instruction sequence:
// the register convention loads EAX, EDX and ECX and pushes the remaining arguments left
// to right; stdcall pushes every argument right to left. The callee removes its stack
// arguments, which the call records by comparing the stack pointer before and after.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace abi32 {

struct THostCallResult {
  uint32_t eax = 0;
  // Bytes left on the stack (positive) or taken from it (negative) by the callee.
  int32_t stackImbalance = 0;
};

// Any pointer or integer as the 32-bit word the host passes.
template <class T>
uint32_t Word(T v) {
  if constexpr (std::is_null_pointer_v<T>) return 0;
  else if constexpr (std::is_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
  else return static_cast<uint32_t>(v);
}

// The register convention: args in their natural order, at most 3 + 8.
THostCallResult CallRegister(const void* fn, std::initializer_list<uint32_t> args);
// stdcall: args in their natural order (for an interface operation the interface first).
THostCallResult CallStdcall(const void* fn, std::initializer_list<uint32_t> args);

// Slot n of an interface's table.
inline const void* Slot(const void* intf, int n) { return (*static_cast<const void* const* const*>(intf))[n]; }

}  // namespace abi32
