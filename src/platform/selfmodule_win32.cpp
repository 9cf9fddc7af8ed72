// Windows: the module handle of the module (.exe or DLL) that holds an address.
#include "platform/selfmodule.h"

#include "platform/win32.h"

namespace zqn {
namespace platform {

TModuleHandle ModuleHandleOf(const void* addressInModule) {
  HMODULE m = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInModule), &m)) {
    return nullptr;
  }
  return reinterpret_cast<TModuleHandle>(m);
}

}  // namespace platform
}  // namespace zqn
