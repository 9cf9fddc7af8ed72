// POSIX: the threads are the C++ runtime's, and there is no per-thread component library.
#include <thread>

#include "platform/nativethread.h"
#include "platform/threads.h"

namespace zqn {
namespace platform {

void InitThreadComponentModel() {}
void DoneThreadComponentModel() {}

struct TNativeThread::TImpl {
  std::thread th;
};

TNativeThread::TNativeThread() : impl_(new TImpl) {}
TNativeThread::~TNativeThread() = default;
void TNativeThread::Start(std::function<void()> run) { impl_->th = std::thread(std::move(run)); }
bool TNativeThread::Joinable() const { return impl_->th.joinable(); }
void TNativeThread::Join() { impl_->th.join(); }
void TNativeThread::Detach() { impl_->th.detach(); }
bool TNativeThread::IsCurrent() const { return impl_->th.get_id() == std::this_thread::get_id(); }

}  // namespace platform
}  // namespace zqn
