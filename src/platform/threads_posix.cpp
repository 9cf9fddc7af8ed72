// The per-thread component library hooks on POSIX: there is none.
#include "platform/threads.h"

namespace zqn {
namespace platform {

void InitThreadComponentModel() {}
void DoneThreadComponentModel() {}

}  // namespace platform
}  // namespace zqn
