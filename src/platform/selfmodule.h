// The module that holds a given address: its handle (the address it is mapped at).
#pragma once

#include "platform/platform.h"

namespace zqn {
namespace platform {

// The handle of the module whose code or data holds the address; nullptr when none does.
TModuleHandle ModuleHandleOf(const void* addressInModule);

}  // namespace platform
}  // namespace zqn
