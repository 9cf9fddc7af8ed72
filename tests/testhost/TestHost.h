// The test double of the QX5 host: the callback iQX5InterfaceCallBack with parameters,
// host objects, reference collections, classifiers, receipts and host strings kept in
// maps, and the XML executor iQX5XMLRPCServer recording every request. It is built with
// the host's calling conventions, so it serves the 32-bit build as well.
//
// Host objects are opaque handles (small numbers, so that a 32-bit property value can
// name one on 64-bit builds too). Every operation is guarded by one lock: the library
// calls the host from its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/qx5Intf.h"

namespace zqn {
namespace testhost {

class TTestHost;

// A reference item (and, when Classifier is set, a classifier item) of the host.
struct TTestRefItem {
  const IClassifierItemVtbl* vtbl;  // first: the table the library calls
  TTestHost* Host = nullptr;
  void* Handle = nullptr;           // the host object the item belongs to
  std::string Name, AltName;
  int32_t UserCode = 0;
  std::map<std::string, int32_t> Props;  // iGetOrdProperty
  bool Classifier = false;
  std::vector<TTestRefItem*> Children;   // iChildItem / ChildCount
  std::set<const TTestRefItem*> Members;  // iIsChild answers true for these
  std::atomic<int32_t> Refs{0};
  IReferentItem* AsReferent() { return reinterpret_cast<IReferentItem*>(this); }
  IClassifierItem* AsClassifier() { return reinterpret_cast<IClassifierItem*>(this); }
};

struct TTestPayBinding {
  const iPayBindingVtbl* vtbl;
  int32_t Id = 0;
  std::atomic<int32_t> Refs{0};
};

struct TTestCurrLine {
  const iCheckCurrLineVtbl* vtbl;
  int32_t Index = 0;
  std::vector<TTestPayBinding*> Bindings;
  std::atomic<int32_t> Refs{0};
};

struct TTestPrintCheck {
  const iPrintCheckItemVtbl* vtbl;
  std::vector<TTestCurrLine*> Lines;
  std::atomic<int32_t> Refs{0};
  iPrintCheckItem* AsIntf() { return reinterpret_cast<iPrintCheckItem*>(this); }
};

class TTestHost;

// The host's XML executor: records every request and answers with Answer.
class TTestXMLRPC : public iQX5XMLRPCServer {
 public:
  explicit TTestXMLRPC(TTestHost* host) : FHost(host) {}
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override { return ++Refs; }
  int32_t ZQN_STDCALL _Release() override;
  void ZQN_REGISTER CallQX5XMLRPCString_R(iQX5CommonInterface* Asker, const char* Request,
                                          ZQN_STACK2(int32_t Len, pHostString Answer)) override;
  void ZQN_REGISTER CallQX5XMLRPCStream(iQX5CommonInterface* Asker, ITransportStream* Request,
                                        ITransportStream* Answer) override {}
  std::atomic<int32_t> Refs{0};

 private:
  TTestHost* FHost;
};

// One recorded XML request.
struct TXMLRequest {
  std::string Bytes;      // Len bytes from the request address
  int32_t Len = 0;        // the length the library passed
  size_t NulAt = 0;       // strlen of the request (where its NUL is)
  bool AskerNil = false;
  bool AnswerVarWasNil = false;
};

class TTestHost : public iQX5InterfaceCallBack {
 public:
  TTestHost();
  ~TTestHost();
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // ---- What the host knows (set these up before the call) ----
  std::map<std::string, int32_t> IntSysParams;      // by name, e.g. "#SYS#TestMode"
  std::map<std::string, std::string> StrSysParams;  // 8-bit values
  std::map<int32_t, int32_t> IntOwnParams;
  std::map<int32_t, std::string> StrOwnParams;

  // Host objects. NewObject gives a fresh handle; properties answer the property calls.
  void* NewObject();
  void SetOrd(void* obj, const std::string& name, int32_t v);
  void SetInt64(void* obj, const std::string& name, int64_t v);
  void SetStr(void* obj, const std::string& name, const std::string& v);
  void SetObj(void* obj, const std::string& name, void* child);  // an ord property holding a handle
  // List objects (a receipt's sessions, a session's lines): CheckItemCount/CheckItemByNumber.
  void* NewList();
  void Append(void* list, void* item);
  // Receipt helpers: a session with its "Lines" list, a line with "RefColNum".
  void* AddSession(void* sessions);
  void* AddLine(void* session, int32_t refColNum);

  // Reference items: a new item gets a host object handle of its own.
  TTestRefItem* NewRefItem(int32_t userCode, const std::string& name = "", const std::string& altName = "");
  TTestRefItem* NewClassifier(int32_t userCode, const std::string& name = "");
  // Places an item in reference collection RefNum under Id (FindRefItem) and at the end of
  // its order (RefItemCount/RefItemByNumber).
  void AddToCollection(int32_t RefNum, int32_t Id, TTestRefItem* item);
  // Also places a nil entry in a collection's order.
  void AddNilToCollection(int32_t RefNum);

  // A printed receipt: one current line per entry, with that many pay bindings (ids given).
  TTestPrintCheck* NewPrintCheck(const std::vector<std::vector<int32_t>>& bindingIdsPerLine);

  // ---- Host strings ----
  void* MakeHostString(const std::string& bytes);  // a host string the test hands over
  std::string HostStringValue(const void* str) const;
  void FreeHostString(void*& var);
  int LiveHostStrings() const;
  // When set, StringLength answers this for every string.
  std::optional<int32_t> StringLengthOverride;

  // ---- The XML executor ----
  bool OfferXMLRPC = true;
  std::string Answer;        // the answer the executor gives (UTF-8 bytes)
  bool AnswerNil = false;    // leave the answer variable nil
  std::function<void()> OnRequest;  // runs inside each request (before answering)
  TTestXMLRPC XMLRPC{this};
  std::vector<TXMLRequest> Requests() const;
  TXMLRequest LastRequest() const;  // the newest request (empty when there is none)

  // ---- Records of the calls ----
  // Each call as "Operation arg,arg" (e.g. "GetOrdObjectProperty 3,Order").
  std::vector<std::string> Calls() const;
  int CallCount(const std::string& operation) const;
  void ClearCalls();
  std::vector<int32_t> AllocateLengths() const;  // the Len of every AllocateString call
  int AllocateCalls(bool releases) const;        // calls with Len 0 (releases) or above 0
  iQX5CommonInterface* LastAsker() const;
  std::atomic<int32_t> Refs{0};
  // Runs first in every operation of the callback, before the host takes its lock, with
  // the operation's name ("_AddRef", "GetIntSysParameter", ...; "AllocateString 0" for a
  // release of a string, "XMLRPC._Release" for the executor's release).
  std::function<void(const char* op)> OnCall;

  // Handles as numbers, for comparing with recorded calls.
  static uint32_t Num(const void* h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

  // ---- iQX5InterfaceCallBack ----
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override {
    Hook("_AddRef");
    return ++Refs;
  }
  int32_t ZQN_STDCALL _Release() override {
    Hook("_Release");
    return --Refs;
  }
  TBoolean ZQN_STDCALL GetIntSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, int32_t* Value) override;
  TBoolean ZQN_STDCALL GetStrSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, char* Buffer, int32_t* Len) override;
  TBoolean ZQN_STDCALL GetIntOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, int32_t* Value) override;
  TBoolean ZQN_STDCALL GetStrOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, char* Buffer, int32_t* Len) override;
  TBoolean ZQN_STDCALL GetOrdObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int32_t* Value) override;
  TBoolean ZQN_STDCALL GetInt64ObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int64_t* Value) override;
  TBoolean ZQN_STDCALL GetStrObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, char* Buffer, int32_t* Len) override;
  TBoolean ZQN_REGISTER GetObjInterface_R(iQX5CommonInterface* Asker, void* Obj, ZQN_STACK2(const TGUID* IID, void** Intf)) override;
  void* ZQN_STDCALL FindRefItem(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Id) override;
  int32_t ZQN_STDCALL RefItemCount(iQX5CommonInterface* Asker, int32_t RefNum) override;
  void* ZQN_STDCALL RefItemByNumber(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Index) override;
  int32_t ZQN_REGISTER GetFilteredObject(TFilterType FilterKind, int32_t Id) override { return 0; }
  void* ZQN_STDCALL FindCheckItem(iQX5CommonInterface* Asker, void* Obj, int32_t Id) override { return nullptr; }
  int32_t ZQN_STDCALL CheckItemCount(iQX5CommonInterface* Asker, void* List) override;
  void* ZQN_STDCALL CheckItemByNumber(iQX5CommonInterface* Asker, void* List, int32_t Index) override;
  void* ZQN_REGISTER CurrentVisit(int32_t Param) override { return nullptr; }
  void* ZQN_REGISTER CurrentOrder(int32_t Param) override { return nullptr; }
  TBoolean ZQN_REGISTER NewEvent_R(iQX5CommonInterface* Asker, int32_t P1, ZQN_STACK3(void* P2, int32_t P3, int32_t P4)) override {
    return false;
  }
  void ZQN_REGISTER AllocateString(pHostString Var, int32_t Len) override;
  int32_t ZQN_REGISTER StringLength(THostStringVar Str) override;
  void* ZQN_STDCALL FindRefItemByGuid(iQX5CommonInterface* Asker, int32_t RefNum, const char* Guid) override { return nullptr; }

 private:
  friend class TTestXMLRPC;
  struct TObj {
    std::map<std::string, int32_t> Ord;
    std::map<std::string, int64_t> Int64;
    std::map<std::string, std::string> Str;
    std::vector<void*> List;
    TTestRefItem* Item = nullptr;
  };
  void Hook(const char* op);
  TObj* Find(const void* h);
  void Record(const std::string& call, iQX5CommonInterface* asker);
  TBoolean FillBuffer(const std::string& value, char* Buffer, int32_t* Len);

  mutable std::recursive_mutex FLock;
  std::map<uintptr_t, TObj> FObjects;
  uintptr_t FNextHandle = 1;
  std::map<int32_t, std::map<int32_t, TTestRefItem*>> FCollectionIds;
  std::map<int32_t, std::vector<TTestRefItem*>> FCollectionOrder;
  std::vector<std::unique_ptr<TTestRefItem>> FItems;
  std::vector<std::unique_ptr<TTestPrintCheck>> FChecks;
  std::vector<std::unique_ptr<TTestCurrLine>> FLines;
  std::vector<std::unique_ptr<TTestPayBinding>> FBindings;
  std::map<const void*, std::unique_ptr<char[]>> FStrings;
  std::map<const void*, size_t> FStringSizes;
  std::vector<std::string> FCalls;
  std::vector<int32_t> FAllocLengths;
  std::vector<TXMLRequest> FRequests;
  iQX5CommonInterface* FLastAsker = nullptr;
};

}  // namespace testhost
}  // namespace zqn
