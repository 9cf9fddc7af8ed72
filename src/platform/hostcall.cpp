// Which threads are the library's (see hostcall.h): the same on every target.
#include "platform/hostcall.h"

namespace zqn {
namespace platform {

namespace {
thread_local bool tLibraryThread = false;
}  // namespace

bool OnLibraryThread() noexcept { return tLibraryThread; }
void MarkLibraryThread() noexcept { tLibraryThread = true; }

}  // namespace platform
}  // namespace zqn
