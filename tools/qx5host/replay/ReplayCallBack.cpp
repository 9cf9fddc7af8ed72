// The replay host's callback and XML executor.
#include "replay/ReplayCallBack.h"

#include "common/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qx5host {

namespace {

// A host string: its length in bytes sits in front of the bytes the variable points at,
// and a NUL after them, so a careless reader never runs off the end.
char* NewHostString(int32_t length) {
  char* block = static_cast<char*>(std::calloc(1, sizeof(int32_t) + static_cast<size_t>(length) + 1));
  if (!block) return nullptr;
  std::memcpy(block, &length, sizeof(int32_t));
  return block + sizeof(int32_t);
}

void FreeHostString(void* s) {
  if (s) std::free(static_cast<char*>(s) - sizeof(int32_t));
}

int32_t HostStringLength(const void* s) {
  if (!s) return 0;
  int32_t n;
  std::memcpy(&n, static_cast<const char*>(s) - sizeof(int32_t), sizeof(int32_t));
  return n;
}

// The buffer-and-length rule: at most the capacity is written, the full length reported.
uint8_t FillBuffer(const std::string& value, char* buffer, int32_t* length) {
  if (!length) return 0;
  int32_t capacity = *length;
  if (buffer && capacity > 0) {
    size_t n = value.size() < static_cast<size_t>(capacity) ? value.size() : static_cast<size_t>(capacity);
    std::memcpy(buffer, value.data(), n);
    if (n < static_cast<size_t>(capacity)) buffer[n] = '\0';
  }
  *length = static_cast<int32_t>(value.size());
  return 1;
}

// The answer the replay host gives to every command it executes.
const char kAnswer[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Answer Result=\"0\"/>";

}  // namespace

TReplayCallBack::TReplayCallBack(std::map<std::string, std::string> sysParams, std::map<int, std::string> ownParams)
    : sys_(std::move(sysParams)), own_(std::move(ownParams)) {}

std::vector<std::string> TReplayCallBack::TakeRequests(size_t* seen) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> r;
  for (size_t i = *seen; i < requests_.size(); ++i) r.push_back(std::move(requests_[i]));
  *seen = requests_.size();
  return r;
}

size_t TReplayCallBack::RequestCount() const {
  std::lock_guard<std::mutex> g(m_);
  return requests_.size();
}

const std::string* TReplayCallBack::SysParam(const char* name) const {
  if (!name) return nullptr;
  auto it = sys_.find(name);
  return it == sys_.end() ? nullptr : &it->second;
}

const std::string* TReplayCallBack::OwnParam(int32_t number) const {
  auto it = own_.find(number);
  return it == own_.end() ? nullptr : &it->second;
}

zqn::HResult ZQN_STDCALL TReplayCallBack::QueryInterface(const TGUID* iid, void** obj) {
  if (!obj) return zqn::E_NOINTERFACE_;
  *obj = nullptr;
  if (!iid) return zqn::E_NOINTERFACE_;
  if (*iid == zqn::IID_IInterface) {
    _AddRef();
    *obj = static_cast<IInterface*>(this);
    return zqn::S_OK_;
  }
  if (*iid == IID_iQX5XMLRPCServer) {
    executor_._AddRef();
    *obj = static_cast<iQX5XMLRPCServer*>(&executor_);
    return zqn::S_OK_;
  }
  return zqn::E_NOINTERFACE_;
}

// The object lives as long as the host; the count only tells who still holds it.
int32_t ZQN_STDCALL TReplayCallBack::_AddRef() { return ++refs_; }
int32_t ZQN_STDCALL TReplayCallBack::_Release() { return --refs_; }

uint8_t ZQN_STDCALL TReplayCallBack::GetIntSysParameter(void*, int32_t, const char* name, int32_t* value) {
  const std::string* v = SysParam(name);
  int32_t n;
  if (!v || !value || !ParseInt32(*v, &n)) return 0;
  *value = n;
  return 1;
}

uint8_t ZQN_STDCALL TReplayCallBack::GetStrSysParameter(void*, int32_t, const char* name, char* buffer, int32_t* length) {
  const std::string* v = SysParam(name);
  return v ? FillBuffer(*v, buffer, length) : 0;
}

uint8_t ZQN_STDCALL TReplayCallBack::GetIntOwnParameter(void*, int32_t number, int32_t* value) {
  const std::string* v = OwnParam(number);
  int32_t n;
  if (!v || !value || !ParseInt32(*v, &n)) return 0;
  *value = n;
  return 1;
}

uint8_t ZQN_STDCALL TReplayCallBack::GetStrOwnParameter(void*, int32_t number, char* buffer, int32_t* length) {
  const std::string* v = OwnParam(number);
  return v ? FillBuffer(*v, buffer, length) : 0;
}

// The replay host keeps no host objects: every question about one is answered "unknown".
uint8_t ZQN_STDCALL TReplayCallBack::GetOrdObjectProperty(void*, void*, const char*, int32_t*) { return 0; }
uint8_t ZQN_STDCALL TReplayCallBack::GetInt64ObjectProperty(void*, void*, const char*, int64_t*) { return 0; }
uint8_t ZQN_STDCALL TReplayCallBack::GetStrObjectProperty(void*, void*, const char*, char*, int32_t*) { return 0; }
#if ZQN_32BIT
uint8_t ZQN_REGISTER TReplayCallBack::GetObjInterface(void*, void*, IInterface** out, const TGUID*) {
#else
uint8_t ZQN_REGISTER TReplayCallBack::GetObjInterface(void*, void*, const TGUID*, IInterface** out) {
#endif
  if (out) *out = nullptr;
  return 0;
}
void* ZQN_STDCALL TReplayCallBack::FindRefItem(void*, int32_t, int32_t) { return nullptr; }
int32_t ZQN_STDCALL TReplayCallBack::RefItemCount(void*, int32_t) { return 0; }
void* ZQN_STDCALL TReplayCallBack::RefItemByNumber(void*, int32_t, int32_t) { return nullptr; }
int32_t ZQN_REGISTER TReplayCallBack::GetFilteredObject(uint8_t, int32_t) { return 0; }
void* ZQN_STDCALL TReplayCallBack::FindCheckItem(void*, void*, int32_t) { return nullptr; }
int32_t ZQN_STDCALL TReplayCallBack::CheckItemCount(void*, void*) { return 0; }
void* ZQN_STDCALL TReplayCallBack::CheckItemByNumber(void*, void*, int32_t) { return nullptr; }
void* ZQN_REGISTER TReplayCallBack::CurrentVisit(int32_t) { return nullptr; }
void* ZQN_REGISTER TReplayCallBack::CurrentOrder(int32_t) { return nullptr; }
#if ZQN_32BIT
uint8_t ZQN_REGISTER TReplayCallBack::NewEvent(void*, int32_t, int32_t, int32_t, void*) { return 0; }
#else
uint8_t ZQN_REGISTER TReplayCallBack::NewEvent(void*, int32_t, void*, int32_t, int32_t) { return 0; }
#endif
void* ZQN_STDCALL TReplayCallBack::FindRefItemByGuid(void*, int32_t, const char*) { return nullptr; }

void ZQN_REGISTER TReplayCallBack::AllocateString(void** var, int32_t length) {
  if (!var) return;
  void* old = *var;
  if (length <= 0) {
    if (old) --openStrings_;
    FreeHostString(old);
    *var = nullptr;
    return;
  }
  char* s = NewHostString(length);
  if (!s) return;  // the variable keeps what it held
  if (old) {
    int32_t keep = HostStringLength(old);
    std::memcpy(s, old, static_cast<size_t>(keep < length ? keep : length));
    FreeHostString(old);
  } else {
    ++openStrings_;
  }
  *var = s;
}

int32_t ZQN_REGISTER TReplayCallBack::StringLength(void* str) { return HostStringLength(str); }

void TReplayCallBack::ExecuteRequest(const char* request, int32_t length, void** answer) {
  try {
    std::lock_guard<std::mutex> g(m_);
    requests_.emplace_back(request && length > 0 ? std::string(request, static_cast<size_t>(length)) : std::string());
  } catch (...) {
    // Out of memory: the request is lost, and the run reports it as not delivered.
  }
  if (!answer) return;
  const int32_t n = static_cast<int32_t>(sizeof(kAnswer) - 1);
  AllocateString(answer, n);
  if (*answer) std::memcpy(*answer, kAnswer, static_cast<size_t>(n));
}

zqn::HResult ZQN_STDCALL TReplayExecutor::QueryInterface(const TGUID* iid, void** obj) {
  if (iid && *iid == IID_iQX5XMLRPCServer && obj) {
    _AddRef();
    *obj = static_cast<iQX5XMLRPCServer*>(this);
    return zqn::S_OK_;
  }
  return owner_->QueryInterface(iid, obj);
}

int32_t ZQN_STDCALL TReplayExecutor::_AddRef() { return owner_->_AddRef(); }
int32_t ZQN_STDCALL TReplayExecutor::_Release() { return owner_->_Release(); }

#if ZQN_32BIT
void ZQN_REGISTER TReplayExecutor::CallQX5XMLRPCString(void*, const char* request, void** answer, int32_t length) {
#else
void ZQN_REGISTER TReplayExecutor::CallQX5XMLRPCString(void*, const char* request, int32_t length, void** answer) {
#endif
  owner_->ExecuteRequest(request, length, answer);
}

void ZQN_REGISTER TReplayExecutor::CallQX5XMLRPCStream(void*, IInterface*, IInterface*) {}

const char* InterfaceErrorText(int32_t code) {
  static const char* const texts[] = {
      "", "Interface not loaded", "function not implemented", "Version not supported by interface",
      "Timeout occur", "Exception raised", "Target DLL not loaded", "Unknown server error",
      "Initialization error", "Illegal card format", "", "", "", "Bad interface parameters",
      "Bad ActDevice parameters", "Device not found", "Device report error", "Device was locked",
      "Card not found", "Confirm transaction error", "Rollback transaction error", "", "", "",
      "Error connecting to service"};
  if (code < 0 || code >= static_cast<int32_t>(sizeof(texts) / sizeof(texts[0]))) return "";
  return texts[code];
}

}  // namespace qx5host
