// ExecuteXML (see ExecuteXML.h and intfcom.h).
#include "host/ExecuteXML.h"

#include "host/HostCall.h"
#include "host/intfcom.h"

namespace zqn {

namespace {

std::string WhatOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "an exception of unknown kind";
  }
}

// Runs one step into the host; a raise there is noted in r (the first one only) under
// what the step was, and the steps after it still run.
template <class F>
bool Step(TExecuteResult& r, const char* stage, F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    if (!r.Raised) {
      r.Raised = std::current_exception();
      r.Failure = std::string(stage) + ": " + WhatOf(r.Raised);
    }
    return false;
  }
}

// A host interface let go of through a call that may raise (TIntf's release swallows).
template <class T>
void ReleaseStep(TExecuteResult& r, const char* stage, TIntf<T>& i) {
  T* p = i.Detach();
  if (p) Step(r, stage, [p] { CallHost([p] { p->_Release(); }); });
}

}  // namespace

TExecuteResult ExecuteXMLCommand(const std::string& Cmd) {
  TExecuteResult r;
  const char kNotDelivered[] =
      "The host raised while the library asked it for its XML executor, so the command was not delivered";
  // Held for the whole call: another thread may replace cb meanwhile.
  TIntf<iQX5InterfaceCallBack> c;
  if (!Step(r, kNotDelivered, [&] { c = cb(); }) || !c) {
    r.Executed = !r.Failure.empty();
    return r;
  }
  void* p = nullptr;
  HResult hr = E_NOINTERFACE_;
  if (!Step(r, kNotDelivered, [&] { hr = CallHost([&] { return c->QueryInterface(&IID_iQX5XMLRPCServer, &p); }); })) {
    r.Executed = true;
    ReleaseStep(r, kNotDelivered, c);
    return r;
  }
  if (hr != S_OK_ || !p) {
    ReleaseStep(r, "The host raised when the library let go of its callback", c);
    return r;
  }
  r.Executed = true;
  TIntf<iQX5XMLRPCServer> rpc = TIntf<iQX5XMLRPCServer>::Adopt(static_cast<iQX5XMLRPCServer*>(p));
  // The query envelope around the command, in one block reserved up front: the command is
  // the bulk of the request, and every update passes here.
  static const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>";
  static const char kTail[] = "</QX5Query>";
  std::string request;
  request.reserve(sizeof kHead + Cmd.size() + sizeof kTail);
  request.append(kHead).append(Cmd).append(kTail);
  THostStringVar answer = nullptr;
  r.Delivered = Step(r, "The host's XML executor raised before it returned, so the command was not delivered", [&] {
    CallHost([&] { rpc->CallQX5XMLRPCString(nullptr, request.c_str(), static_cast<int32_t>(request.size()), &answer); });
  });
  if (r.Delivered) {
    const char kCarriedOut[] = "The host carried out the command, then raised ";
    Step(r, (std::string(kCarriedOut) + "when asked for its answer's length").c_str(),
         [&] { r.Answer = GetHostString(c.get(), answer); });
    Step(r, (std::string(kCarriedOut) + "when the library gave its answer back").c_str(),
         [&] { CallHost([&] { c->AllocateString(&answer, 0); }); });
    ReleaseStep(r, (std::string(kCarriedOut) + "when the library let go of its XML executor").c_str(), rpc);
    ReleaseStep(r, (std::string(kCarriedOut) + "when the library let go of its callback").c_str(), c);
  } else {
    ReleaseStep(r, kNotDelivered, rpc);
    ReleaseStep(r, kNotDelivered, c);
  }
  return r;
}

std::string ExecuteXML(const std::string& Cmd, bool* Executed) {
  TExecuteResult r = ExecuteXMLCommand(Cmd);
  if (Executed) *Executed = r.Executed;
  if (r.Raised) std::rethrow_exception(r.Raised);
  return r.Answer;
}

}  // namespace zqn
