// One plug-in as the host drives it: load by path, INITDLL, the event subscription, the
// client interface, the updates, the wait for delivery and the release.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "replay/HostContract.h"
#include "platform/platform.h"

namespace qx5host {

class TPluginSession {
 public:
  TPluginSession() = default;
  ~TPluginSession();  // releases whatever is still held
  TPluginSession(const TPluginSession&) = delete;
  TPluginSession& operator=(const TPluginSession&) = delete;

  // Each step returns false with a message in error() when the plug-in cannot be used.
  bool Load(const std::string& path);
  bool Init();  // INITDLL with kind 3
  bool Connect(IInterface* callBack, int32_t number);

  const std::string& error() const { return error_; }
  const std::string& Description() const { return description_; }
  int DLLVersion() const { return dllVersion_; }
  uint32_t Events() const { return events_; }

  void Update(int32_t situation, const std::u16string& xml);
  // Asks BeforeDestroy until it answers true or the time runs out. Without
  // iQX5CommonInterface2, waits until `delivered()` reaches the count instead.
  // `tick` is called about every 20 ms while waiting; when it answers false the wait
  // ends at once (false).
  bool WaitReady(uint32_t timeoutMs, const std::function<size_t()>& delivered, size_t expected,
                 const std::function<bool()>& tick);
  bool HasBeforeDestroy() const { return static_cast<bool>(common2_); }
  // Releases the object, calls DONEDLL and unloads the plug-in.
  void Close();

 private:
  bool Fail(const std::string& message);

  zqn::platform::TModuleHandle module_ = nullptr;
  TINITDLL initDll_ = nullptr;
  TDONEDLL doneDll_ = nullptr;
  TGetQX5ClientInterface getClient_ = nullptr;
  TQX5InterfaceClientEvents clientEvents_ = nullptr;
  zqn::TIntf<IInterface> client_;
  zqn::TIntf<IInterface> custDisp_;
  zqn::TIntf<IInterface> common2_;
  std::string path_;
  std::string error_;
  std::string description_;
  int dllVersion_ = 0;
  uint32_t events_ = 0;
};

}  // namespace qx5host
