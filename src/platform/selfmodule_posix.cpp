// POSIX: the module handle is the base address the loader mapped the module at.
#include "platform/selfmodule.h"

#include <dlfcn.h>

namespace zqn {
namespace platform {

TModuleHandle ModuleHandleOf(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace platform
}  // namespace zqn
