// The module's references on Windows (see modulelife.h).
#include "platform/modulelife.h"

#include <atomic>

#include "platform/win32.h"

namespace zqn {
namespace platform {

namespace {

// Any address of the module's code names the module.
LPCWSTR ModuleAddress() { return reinterpret_cast<LPCWSTR>(&ParkModuleReference); }

// The references parked by objects' ends, not yet given back.
std::atomic<int> gParkedReferences{0};

}  // namespace

void ParkModuleReference() noexcept {
  HMODULE module = nullptr;
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, ModuleAddress(), &module))
    gParkedReferences.fetch_add(1);
}

void GiveBackParkedModuleReferences() noexcept {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            ModuleAddress(), &module))
    return;
  for (int n = gParkedReferences.exchange(0); n > 0; --n) ::FreeLibrary(module);
}

// The thread the end goes on with holds its reference until its last instruction.
void KeepModuleForLoneEnd() noexcept {}

}  // namespace platform
}  // namespace zqn
