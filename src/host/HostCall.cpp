// Calls out to the host (see HostCall.h): the exception of the host's code, the pending one
// of the host's threads, and the reference counting of the host's interfaces.
#include "host/HostCall.h"

#include "host/qx5Intf.h"
#include "standart/Format.h"

namespace zqn {

namespace {

std::string HostExceptionText(const platform::TForeignException& e) {
  return Format("The host's code raised exception 0x%.8X at address 0x%.8X during a call of the library into the host; "
                "the call did not complete. If this recurs, the host's log tells what failed there",
                static_cast<unsigned long long>(e.Code),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(e.Address)));
}

thread_local platform::TForeignException tPending;
thread_local bool tHasPending = false;

}  // namespace

EHostException::EHostException(const platform::TForeignException& e) : Exception(HostExceptionText(e)), FRecord(e) {}

namespace hostcall {

void KeepPending(const platform::TForeignException& e) noexcept {
  // On a thread of the library there is no host frame to give it to.
  if (platform::OnLibraryThread() || tHasPending) return;
  tPending = e;
  tHasPending = true;
}

bool TakePending(platform::TForeignException& e) noexcept {
  if (!tHasPending) return false;
  tHasPending = false;
  e = tPending;
  return true;
}

}  // namespace hostcall

void THostIntfCalls::AddRef(IInterface* p) {
  CallHost([p] { p->_AddRef(); });
}

void THostIntfCalls::Release(IInterface* p) noexcept {
  try {
    CallHost([p] { p->_Release(); });
  } catch (const EHostException& e) {
    hostcall::KeepPending(e.Record());
  } catch (...) {
  }
}

}  // namespace zqn
