// ExecuteXML: an XML command handed to the host's XML executor in the host's query
// envelope, on whatever thread asks (the sender thread, in practice).
#include "host/HostCall.h"
#include "host/intfcom.h"

namespace zqn {

std::string ExecuteXML(const std::string& Cmd, bool* Executed) {
  if (Executed) *Executed = false;
  // Held for the whole call: another thread may replace cb meanwhile.
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return std::string();
  void* p = nullptr;
  if (CallHost([&] { return c->QueryInterface(&IID_iQX5XMLRPCServer, &p); }) != S_OK_ || !p) return std::string();
  if (Executed) *Executed = true;
  TIntf<iQX5XMLRPCServer> rpc = TIntf<iQX5XMLRPCServer>::Adopt(static_cast<iQX5XMLRPCServer*>(p));
  // The query envelope around the command, in one block reserved up front: the command is
  // the bulk of the request, and every update passes here.
  static const char kHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>";
  static const char kTail[] = "</QX5Query>";
  std::string request;
  request.reserve(sizeof kHead + Cmd.size() + sizeof kTail);
  request.append(kHead).append(Cmd).append(kTail);
  THostStringVar answer = nullptr;
  CallHost([&] { rpc->CallQX5XMLRPCString(nullptr, request.c_str(), static_cast<int32_t>(request.size()), &answer); });
  std::string result = GetHostString(c.get(), answer);
  CallHost([&] { c->AllocateString(&answer, 0); });
  return result;
}

}  // namespace zqn
