// The replay host's callback object: answers the plug-in's questions for system and own
// parameters, hands out host strings, and, as the XML executor, records every request the
// plug-in sends. The plug-in calls it from its own threads as well as from the host's.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "replay/HostContract.h"

namespace qx5host {

class TReplayCallBack;

// The XML executor, a separate object so that no operation is reached through an
// adjusting thunk: the callback hands it out for IID_iQX5XMLRPCServer.
class TReplayExecutor final : public iQX5XMLRPCServer {
 public:
  explicit TReplayExecutor(TReplayCallBack* owner) : owner_(owner) {}
  zqn::HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;
#if ZQN_32BIT
  void ZQN_REGISTER CallQX5XMLRPCString(void* asker, const char* request, void** answer, int32_t length) override;
#else
  void ZQN_REGISTER CallQX5XMLRPCString(void* asker, const char* request, int32_t length, void** answer) override;
#endif
  void ZQN_REGISTER CallQX5XMLRPCStream(void* asker, IInterface* request, IInterface* answer) override;

 private:
  TReplayCallBack* owner_;
};

class TReplayCallBack final : public iQX5InterfaceCallBack {
 public:
  // System parameters by full name ("#SYS#TestMode"), own parameters by number; both as
  // text, read as integers where the plug-in asks for an integer.
  TReplayCallBack(std::map<std::string, std::string> sysParams, std::map<int, std::string> ownParams);

  // The requests received since the first `seen`, in order of arrival (moved out: each
  // is taken once, so a day's replay copies each request once); `seen` becomes the
  // number received so far.
  std::vector<std::string> TakeRequests(size_t* seen);
  size_t RequestCount() const;
  // Host strings allocated and not released, and references the plug-in holds.
  int OpenHostStrings() const { return openStrings_.load(); }
  int ForeignReferences() const { return refs_.load(); }

  // IInterface
  zqn::HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;

  // iQX5InterfaceCallBack
  uint8_t ZQN_STDCALL GetIntSysParameter(void* asker, int32_t cashId, const char* name, int32_t* value) override;
  uint8_t ZQN_STDCALL GetStrSysParameter(void* asker, int32_t cashId, const char* name, char* buffer, int32_t* length) override;
  uint8_t ZQN_STDCALL GetIntOwnParameter(void* asker, int32_t number, int32_t* value) override;
  uint8_t ZQN_STDCALL GetStrOwnParameter(void* asker, int32_t number, char* buffer, int32_t* length) override;
  uint8_t ZQN_STDCALL GetOrdObjectProperty(void* asker, void* obj, const char* name, int32_t* value) override;
  uint8_t ZQN_STDCALL GetInt64ObjectProperty(void* asker, void* obj, const char* name, int64_t* value) override;
  uint8_t ZQN_STDCALL GetStrObjectProperty(void* asker, void* obj, const char* name, char* buffer, int32_t* length) override;
#if ZQN_32BIT
  uint8_t ZQN_REGISTER GetObjInterface(void* asker, void* obj, IInterface** out, const TGUID* iid) override;
#else
  uint8_t ZQN_REGISTER GetObjInterface(void* asker, void* obj, const TGUID* iid, IInterface** out) override;
#endif
  void* ZQN_STDCALL FindRefItem(void* asker, int32_t refNumber, int32_t id) override;
  int32_t ZQN_STDCALL RefItemCount(void* asker, int32_t refNumber) override;
  void* ZQN_STDCALL RefItemByNumber(void* asker, int32_t refNumber, int32_t index) override;
  int32_t ZQN_REGISTER GetFilteredObject(uint8_t filterKind, int32_t id) override;
  void* ZQN_STDCALL FindCheckItem(void* asker, void* obj, int32_t id) override;
  int32_t ZQN_STDCALL CheckItemCount(void* asker, void* list) override;
  void* ZQN_STDCALL CheckItemByNumber(void* asker, void* list, int32_t index) override;
  void* ZQN_REGISTER CurrentVisit(int32_t n) override;
  void* ZQN_REGISTER CurrentOrder(int32_t n) override;
#if ZQN_32BIT
  uint8_t ZQN_REGISTER NewEvent(void* asker, int32_t a, int32_t d, int32_t c, void* b) override;
#else
  uint8_t ZQN_REGISTER NewEvent(void* asker, int32_t a, void* b, int32_t c, int32_t d) override;
#endif
  void ZQN_REGISTER AllocateString(void** var, int32_t length) override;
  int32_t ZQN_REGISTER StringLength(void* str) override;
  void* ZQN_STDCALL FindRefItemByGuid(void* asker, int32_t refNumber, const char* guid) override;

 private:
  friend class TReplayExecutor;
  void ExecuteRequest(const char* request, int32_t length, void** answer);
  const std::string* SysParam(const char* name) const;
  const std::string* OwnParam(int32_t number) const;

  const std::map<std::string, std::string> sys_;
  const std::map<int, std::string> own_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::atomic<int> refs_{0};
  std::atomic<int> openStrings_{0};
  TReplayExecutor executor_{this};
};

}  // namespace qx5host
