// POSIX: the host's code raises nothing the C++ runtime does not see (see hostcall.h).
#include "platform/hostcall.h"

namespace zqn {
namespace platform {

bool CallGuarded(void (*fn)(void*), void* arg, TForeignException*) noexcept {
  fn(arg);
  return true;
}

void RaiseForeign(const TForeignException&) noexcept {}

}  // namespace platform
}  // namespace zqn
