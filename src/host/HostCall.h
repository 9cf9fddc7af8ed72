// Calls out of the library into the host's code. Each runs under the host's floating-
// point state (the inverse of the edge's guard) and inside the library's exception frame
// (platform/hostcall.h): an exception the host's code raises in the system's own kind
// becomes an EHostException of the library at that call, with its code and address in the
// message. On a thread of the library (the sender thread) it is then one failure among
// others. On the host's own threads the edge the call came in by raises it again to the
// host once everything of the library on the way has been unwound (Edge.h): it is the
// host's. No lock of the library is held across any of these calls.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "platform/FloatState.h"
#include "platform/hostcall.h"
#include "standart/stdtypes.h"

namespace zqn {

class EHostException : public Exception {
 public:
  explicit EHostException(const platform::TForeignException& e);
  const char* ClassName() const override { return "EHostException"; }
  const platform::TForeignException& Record() const { return FRecord; }

 private:
  platform::TForeignException FRecord;
};

namespace hostcall {

template <class F, class R>
struct TCall {
  F* Fn;
  R Result{};
  std::exception_ptr Failed;
  static void Run(void* p) noexcept {
    TCall* c = static_cast<TCall*>(p);
    try {
      c->Result = (*c->Fn)();
    } catch (...) {
      c->Failed = std::current_exception();
    }
  }
  R Take() { return std::move(Result); }
};

template <class F>
struct TCall<F, void> {
  F* Fn;
  std::exception_ptr Failed;
  static void Run(void* p) noexcept {
    TCall* c = static_cast<TCall*>(p);
    try {
      (*c->Fn)();
    } catch (...) {
      c->Failed = std::current_exception();
    }
  }
  void Take() {}
};

// A host exception that came where nothing may throw (a release in a destructor) on one of
// the host's threads: kept here until the edge raises it again.
void KeepPending(const platform::TForeignException& e) noexcept;
bool TakePending(platform::TForeignException& e) noexcept;

}  // namespace hostcall

// f() (a call into the host's code), as described above.
template <class F>
auto CallHost(F&& f) -> decltype(f()) {
  using R = decltype(f());
  using TFn = std::remove_reference_t<F>;
  platform::THostFloatStateScope hostState;
  hostcall::TCall<TFn, R> call;
  call.Fn = &f;
  platform::TForeignException what;
  if (!platform::CallGuarded(&hostcall::TCall<TFn, R>::Run, &call, &what)) throw EHostException(what);
  if (call.Failed) std::rethrow_exception(call.Failed);
  return call.Take();
}

}  // namespace zqn
