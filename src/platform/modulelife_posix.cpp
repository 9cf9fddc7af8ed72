// The module's references on POSIX (see modulelife.h): its threads hold none, and the
// dynamic loader unmaps it only when the host closes it.
#include <dlfcn.h>

#include "platform/modulelife.h"

namespace zqn {
namespace platform {

void ParkModuleReference() noexcept {}
void GiveBackParkedModuleReferences() noexcept {}

// The module's own file opened once more and never closed: the thread that ends alone
// runs the module's code up to its last instruction, and nothing after it could close it.
void KeepModuleForLoneEnd() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepModuleForLoneEnd), &info) == 0 || !info.dli_fname) return;
  static_cast<void>(dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD));
}

}  // namespace platform
}  // namespace zqn
