#include "testhost/TestHost.h"

#include <cstring>

namespace zqn {
namespace testhost {

namespace {

// Prints the same 32-bit number that Num gives a test, so the test can build the expected log text
// from a handle it holds.
std::string HandleText(const void* p) { return std::to_string(TTestHost::Num(p)); }

// ---- Reference and classifier items ----------------------------------------------------
TTestRefItem* ItemOf(IReferentItem* self) { return reinterpret_cast<TTestRefItem*>(self); }
// Both casts rely on vtbl being the first field of TTestRefItem: the interface pointer and the
// struct pointer are the same address. A field placed before vtbl would break every call made
// through the table.
TTestRefItem* ItemOf(IClassifierItem* self) { return reinterpret_cast<TTestRefItem*>(self); }

HResult ZQN_STDCALL ItemQueryInterface(IReferentItem* self, const TGUID* iid, void** obj) {
  TTestRefItem* it = ItemOf(self);
  // One struct and one table serve both interfaces, so the answer is the same pointer in each
  // case. The Classifier flag alone decides whether the classifier interface is admitted; a plain
  // item refuses it although its table has those slots filled.
  if (*iid == IID_IInterface || *iid == IID_IReferentItem || (it->Classifier && *iid == IID_IClassifierItem)) {
    ++it->Refs;
    *obj = it;
    return S_OK_;
  }
  *obj = nullptr;
  return E_NOINTERFACE_;
}
int32_t ZQN_STDCALL ItemAddRef(IReferentItem* self) { return ++ItemOf(self)->Refs; }
// Reaching zero frees nothing, because the item belongs to FItems of the host. Refs starts at 0,
// so a test can check that it is back at 0 once the library has released what it took.
int32_t ZQN_STDCALL ItemRelease(IReferentItem* self) { return --ItemOf(self)->Refs; }

// Returns the number of bytes copied, not the full length, and adds a NUL only if there is room
// left. "Milk" with Size 10 copies 4 bytes, puts the NUL at index 4 and returns 4; with Size 4 it
// also returns 4 but writes no NUL, so the caller must go by the returned count.
int32_t CopyName(const std::string& s, char* Buffer, int32_t Size) {
  size_t n = s.size() < static_cast<size_t>(Size) ? s.size() : static_cast<size_t>(Size);
  std::memcpy(Buffer, s.data(), n);
  if (n < static_cast<size_t>(Size)) Buffer[n] = 0;
  return static_cast<int32_t>(n);
}
int32_t ZQN_STDCALL ItemGetName(IReferentItem* self, char* Buffer, int32_t Size) { return CopyName(ItemOf(self)->Name, Buffer, Size); }
int32_t ZQN_STDCALL ItemGetAltName(IReferentItem* self, char* Buffer, int32_t Size) { return CopyName(ItemOf(self)->AltName, Buffer, Size); }
int32_t ZQN_REGISTER ItemGetUserCode(IReferentItem* self) { return ItemOf(self)->UserCode; }
TBoolean ZQN_STDCALL ItemGetOrdProperty(IReferentItem* self, const char* Name, int32_t* Value) {
  auto& props = ItemOf(self)->Props;
  auto i = props.find(Name);
  // A missing property leaves *Value untouched; the caller has to look at the result first.
  if (i == props.end()) return false;
  *Value = i->second;
  return true;
}

// The reference is taken here on behalf of the caller, who must release it. An index outside the
// list gives nullptr and changes no count.
IReferentItem* ChildItem(IClassifierItem* self, int32_t Index) {
  TTestRefItem* it = ItemOf(self);
  if (Index < 0 || static_cast<size_t>(Index) >= it->Children.size()) return nullptr;
  TTestRefItem* c = it->Children[static_cast<size_t>(Index)];
  ++c->Refs;
  return c->AsReferent();
}
#if ZQN_32BIT
// The 32-bit build delivers the interface result through a leading pointer argument, the other
// build as a plain return value. Both forms share ChildItem, so that the bounds check and the
// counting cannot drift apart.
void ZQN_STDCALL ItemChildItem(IReferentItem** res, IClassifierItem* self, int32_t Index) { *res = ChildItem(self, Index); }
#else
IReferentItem* ItemChildItem(IClassifierItem* self, int32_t Index) { return ChildItem(self, Index); }
#endif
int32_t ZQN_REGISTER ItemChildCount(IClassifierItem* self) { return static_cast<int32_t>(ItemOf(self)->Children.size()); }
TBoolean ZQN_STDCALL ItemIsChild(IClassifierItem* self, IReferentItem* Item) {
  // Compares addresses against Members, which is kept apart from Children: a child added to
  // Children is not reported here until the test puts it into Members too.
  return ItemOf(self)->Members.count(reinterpret_cast<const TTestRefItem*>(Item)) != 0;
}

const IClassifierItemVtbl kItemVtbl = [] {
  // Value initialisation leaves any slot not assigned below as a null pointer rather than garbage.
  IClassifierItemVtbl v{};
  v.Referent.Unknown.QueryInterface = ItemQueryInterface;
  v.Referent.Unknown._AddRef = ItemAddRef;
  v.Referent.Unknown._Release = ItemRelease;
  v.Referent.iGetName = ItemGetName;
  v.Referent.iGetAltName = ItemGetAltName;
  v.Referent.GetUserCode = ItemGetUserCode;
  v.Referent.iGetOrdProperty = ItemGetOrdProperty;
  v.iChildItem = ItemChildItem;
  v.ChildCount = ItemChildCount;
  v.iIsChild = ItemIsChild;
  return v;
}();

// ---- Printed receipts --------------------------------------------------------------------
template <class T, class Self>
HResult ZQN_STDCALL GenericQI(Self* self, const TGUID* iid, void** obj, const TGUID& own) {
  // T must begin with its vtbl pointer and have a Refs counter. The three receipt types share this
  // check and differ just in the interface id passed as own; IID_iCheckItem is accepted for each
  // of them.
  T* t = reinterpret_cast<T*>(self);
  if (*iid == IID_IInterface || *iid == IID_iCheckItem || *iid == own) {
    ++t->Refs;
    *obj = t;
    return S_OK_;
  }
  *obj = nullptr;
  return E_NOINTERFACE_;
}

HResult ZQN_STDCALL BindingQI(iPayBinding* s, const TGUID* iid, void** obj) { return GenericQI<TTestPayBinding>(s, iid, obj, IID_iPayBinding); }
int32_t ZQN_STDCALL BindingAddRef(iPayBinding* s) { return ++reinterpret_cast<TTestPayBinding*>(s)->Refs; }
int32_t ZQN_STDCALL BindingRelease(iPayBinding* s) { return --reinterpret_cast<TTestPayBinding*>(s)->Refs; }
const iPayBindingVtbl kBindingVtbl = [] {
  iPayBindingVtbl v{};
  // The braces fill the slots by position, so the order must stay query, add, release.
  v.Unknown = {BindingQI, BindingAddRef, BindingRelease};
  return v;
}();

HResult ZQN_STDCALL LineQI(iCheckCurrLine* s, const TGUID* iid, void** obj) { return GenericQI<TTestCurrLine>(s, iid, obj, IID_iCheckCurrLine); }
int32_t ZQN_STDCALL LineAddRef(iCheckCurrLine* s) { return ++reinterpret_cast<TTestCurrLine*>(s)->Refs; }
int32_t ZQN_STDCALL LineRelease(iCheckCurrLine* s) { return --reinterpret_cast<TTestCurrLine*>(s)->Refs; }
int32_t ZQN_STDCALL LinePayBindingCount(iCheckCurrLine* s) {
  return static_cast<int32_t>(reinterpret_cast<TTestCurrLine*>(s)->Bindings.size());
}
// Works as ChildItem does: the binding is returned with one more reference, which the caller must
// release, and a bad index gives nullptr.
iPayBinding* LineBinding(iCheckCurrLine* s, int32_t Index) {
  TTestCurrLine* l = reinterpret_cast<TTestCurrLine*>(s);
  if (Index < 0 || static_cast<size_t>(Index) >= l->Bindings.size()) return nullptr;
  TTestPayBinding* b = l->Bindings[static_cast<size_t>(Index)];
  ++b->Refs;
  return reinterpret_cast<iPayBinding*>(b);
}
#if ZQN_32BIT
void ZQN_STDCALL LineGetPayBinding(iPayBinding** res, iCheckCurrLine* s, int32_t Index) { *res = LineBinding(s, Index); }
#else
iPayBinding* LineGetPayBinding(iCheckCurrLine* s, int32_t Index) { return LineBinding(s, Index); }
#endif
const iCheckCurrLineVtbl kLineVtbl = [] {
  iCheckCurrLineVtbl v{};
  v.Unknown = {LineQI, LineAddRef, LineRelease};
  v.GetPayBindingCount = LinePayBindingCount;
  v.iGetPayBinding = LineGetPayBinding;
  return v;
}();

HResult ZQN_STDCALL CheckQI(iPrintCheckItem* s, const TGUID* iid, void** obj) { return GenericQI<TTestPrintCheck>(s, iid, obj, IID_iPrintCheckItem); }
int32_t ZQN_STDCALL CheckAddRef(iPrintCheckItem* s) { return ++reinterpret_cast<TTestPrintCheck*>(s)->Refs; }
int32_t ZQN_STDCALL CheckRelease(iPrintCheckItem* s) { return --reinterpret_cast<TTestPrintCheck*>(s)->Refs; }
int32_t ZQN_STDCALL CheckLinesCount(iPrintCheckItem* s) {
  return static_cast<int32_t>(reinterpret_cast<TTestPrintCheck*>(s)->Lines.size());
}
// Same contract as LineBinding, one level up: receipt to line here, line to binding there.
iCheckCurrLine* CheckLine(iPrintCheckItem* s, int32_t Index) {
  TTestPrintCheck* c = reinterpret_cast<TTestPrintCheck*>(s);
  if (Index < 0 || static_cast<size_t>(Index) >= c->Lines.size()) return nullptr;
  TTestCurrLine* l = c->Lines[static_cast<size_t>(Index)];
  ++l->Refs;
  return reinterpret_cast<iCheckCurrLine*>(l);
}
#if ZQN_32BIT
void ZQN_STDCALL CheckGetCurrLine(iCheckCurrLine** res, iPrintCheckItem* s, int32_t Index) { *res = CheckLine(s, Index); }
#else
iCheckCurrLine* CheckGetCurrLine(iPrintCheckItem* s, int32_t Index) { return CheckLine(s, Index); }
#endif
const iPrintCheckItemVtbl kCheckVtbl = [] {
  iPrintCheckItemVtbl v{};
  v.Unknown = {CheckQI, CheckAddRef, CheckRelease};
  v.iCurrLinesCount = CheckLinesCount;
  v.iGetCheckCurrLine = CheckGetCurrLine;
  return v;
}();

}  // namespace

// ---- The XML executor ----------------------------------------------------------------------
HResult ZQN_STDCALL TTestXMLRPC::QueryInterface(const TGUID* iid, void** obj) {
  if (*iid == IID_IInterface || *iid == IID_iQX5XMLRPCServer) {
    _AddRef();
    *obj = static_cast<iQX5XMLRPCServer*>(this);
    return S_OK_;
  }
  *obj = nullptr;
  return E_NOINTERFACE_;
}

int32_t ZQN_STDCALL TTestXMLRPC::_Release() {
  FHost->Hook("XMLRPC._Release");
  return --Refs;
}

void ZQN_REGISTER TTestXMLRPC::CallQX5XMLRPCString_R(iQX5CommonInterface* Asker, const char* Request,
                                                     ZQN_STACK2(int32_t Len, pHostString Answer)) {
  TXMLRequest r;
  r.Len = Len;
  r.AskerNil = Asker == nullptr;
  // Measured separately from Len so that a test can compare the two. For the five bytes "abc",
  // NUL, "d" passed with Len 5, NulAt is 3 while Bytes keeps all five. The scan ignores Len, so
  // the request must be NUL-terminated.
  r.NulAt = Request ? std::strlen(Request) : 0;
  if (Request && Len > 0) r.Bytes.assign(Request, static_cast<size_t>(Len));
  // Taken on entry, before the answer is written, since afterwards the variable's first state
  // would be lost.
  r.AnswerVarWasNil = Answer && *Answer == nullptr;
  {
    // The lock covers just the logging and ends before OnRequest runs. A hook may wait for another
    // thread that calls the host; with the lock still held, the two would deadlock.
    std::lock_guard<std::recursive_mutex> lock(FHost->FLock);
    FHost->FRequests.push_back(std::move(r));
    // Logged directly instead of through Record, so an XML request does not change LastAsker.
    FHost->FCalls.push_back("CallQX5XMLRPCString " + std::to_string(Len));
  }
  if (FHost->OnRequest) FHost->OnRequest();
  if (!Answer || FHost->AnswerNil) return;
  std::string a;
  {
    // Read after the hook, so OnRequest can still choose the answer for the request it is running
    // in.
    std::lock_guard<std::recursive_mutex> lock(FHost->FLock);
    a = FHost->Answer;
  }
  // An empty answer leaves the caller's variable as it was, just as AnswerNil does.
  if (a.empty()) return;
  *Answer = FHost->MakeHostString(a);
}

// ---- The host --------------------------------------------------------------------------------
TTestHost::TTestHost() = default;
TTestHost::~TTestHost() = default;

void TTestHost::Hook(const char* op) {
  if (OnCall) OnCall(op);
}

// The caller must hold FLock. The returned pointer stays valid while other objects are added,
// because map nodes do not move. A null handle is not found, as numbering starts at 1.
TTestHost::TObj* TTestHost::Find(const void* h) {
  auto i = FObjects.find(reinterpret_cast<uintptr_t>(h));
  return i == FObjects.end() ? nullptr : &i->second;
}

// The caller must hold FLock. The callbacks call this before their lookup, so failed queries
// appear in the log as well.
void TTestHost::Record(const std::string& call, iQX5CommonInterface* asker) {
  FCalls.push_back(call);
  FLastAsker = asker;
}

void* TTestHost::NewObject() {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // Handles count up from 1 and are never dereferenced as addresses; they are just keys of
  // FObjects. Indexing the map on the next line is what creates the empty object.
  uintptr_t h = FNextHandle++;
  FObjects[h];
  return reinterpret_cast<void*>(h);
}

void TTestHost::SetOrd(void* obj, const std::string& name, int32_t v) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // An unknown handle is ignored without a sign. The three property kinds live in separate maps,
  // so a value set here is not seen by the Int64 or string queries.
  if (TObj* o = Find(obj)) o->Ord[name] = v;
}
void TTestHost::SetInt64(void* obj, const std::string& name, int64_t v) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (TObj* o = Find(obj)) o->Int64[name] = v;
}
void TTestHost::SetStr(void* obj, const std::string& name, const std::string& v) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (TObj* o = Find(obj)) o->Str[name] = v;
}
// The handle is stored as a 32-bit property, which is why handles have to stay small numbers.
void TTestHost::SetObj(void* obj, const std::string& name, void* child) { SetOrd(obj, name, static_cast<int32_t>(Num(child))); }

void* TTestHost::NewList() { return NewObject(); }
void TTestHost::Append(void* list, void* item) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  if (TObj* o = Find(list)) o->List.push_back(item);
}
// The session gets its own empty list at once, which AddLine depends on. If the first object of a
// host is the sessions list (1), the session becomes 2 and its "Lines" list 3, and 2 is appended
// to list 1.
void* TTestHost::AddSession(void* sessions) {
  void* s = NewObject();
  SetObj(s, "Lines", NewList());
  Append(sessions, s);
  return s;
}
// session must be a handle from AddSession of this host, as its object and "Lines" are used
// without a check.
void* TTestHost::AddLine(void* session, int32_t refColNum) {
  void* l = NewObject();
  SetOrd(l, "RefColNum", refColNum);
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // Undoes SetObj. The step through uint32_t prevents sign extension on 64-bit builds: a stored
  // 0x80000001 would otherwise widen to 0xFFFFFFFF80000001 and match no handle.
  void* lines = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(Find(session)->Ord["Lines"])));
  Append(lines, l);
  return l;
}

TTestRefItem* TTestHost::NewRefItem(int32_t userCode, const std::string& name, const std::string& altName) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // FItems owns the item through a unique_ptr, so the raw pointers given to tests, children lists
  // and collections survive growth of the vector.
  FItems.push_back(std::make_unique<TTestRefItem>());
  TTestRefItem* it = FItems.back().get();
  it->vtbl = &kItemVtbl;
  it->Host = this;
  it->UserCode = userCode;
  it->Name = name;
  it->AltName = altName;
  it->Handle = NewObject();
  // Links the two directions: GetObjInterface_R goes from handle to item, while FindRefItem and
  // RefItemByNumber go from item to handle.
  Find(it->Handle)->Item = it;
  return it;
}

TTestRefItem* TTestHost::NewClassifier(int32_t userCode, const std::string& name) {
  TTestRefItem* it = NewRefItem(userCode, name);
  it->Classifier = true;
  return it;
}

// item must not be null, since FindRefItem reads its Handle; AddNilToCollection is the way to add
// an empty entry. Using an Id again redirects the lookup to the new item, but the earlier one
// keeps its place in the order, so the count still grows by one.
void TTestHost::AddToCollection(int32_t RefNum, int32_t Id, TTestRefItem* item) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FCollectionIds[RefNum][Id] = item;
  FCollectionOrder[RefNum].push_back(item);
}

void TTestHost::AddNilToCollection(int32_t RefNum) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // The entry has no Id, so it is counted by RefItemCount and comes back as nullptr from
  // RefItemByNumber, but FindRefItem cannot reach it.
  FCollectionOrder[RefNum].push_back(nullptr);
}

// For {{5, 6}, {}} the receipt has two lines: Index 0 with bindings 5 and 6, and Index 1 with
// none. The host owns each part in its own vector, and the receipt and lines hold plain pointers
// to them.
TTestPrintCheck* TTestHost::NewPrintCheck(const std::vector<std::vector<int32_t>>& bindingIdsPerLine) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FChecks.push_back(std::make_unique<TTestPrintCheck>());
  TTestPrintCheck* c = FChecks.back().get();
  c->vtbl = &kCheckVtbl;
  for (size_t i = 0; i < bindingIdsPerLine.size(); ++i) {
    FLines.push_back(std::make_unique<TTestCurrLine>());
    TTestCurrLine* l = FLines.back().get();
    l->vtbl = &kLineVtbl;
    l->Index = static_cast<int32_t>(i);
    for (int32_t id : bindingIdsPerLine[i]) {
      FBindings.push_back(std::make_unique<TTestPayBinding>());
      TTestPayBinding* b = FBindings.back().get();
      b->vtbl = &kBindingVtbl;
      b->Id = id;
      l->Bindings.push_back(b);
    }
    c->Lines.push_back(l);
  }
  return c;
}

// ---- Host strings ----
void* TTestHost::MakeHostString(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // One byte more than the content, for a closing NUL. The true size is kept in FStringSizes, so
  // strings with NUL bytes inside keep their full length. An empty input still yields a non-null
  // pointer, with size 0.
  std::unique_ptr<char[]> mem(new char[bytes.size() + 1]);
  std::memcpy(mem.get(), bytes.data(), bytes.size());
  mem[bytes.size()] = 0;
  // The address must be taken before the move below, which empties mem; it is the key in both
  // maps.
  void* p = mem.get();
  FStringSizes[p] = bytes.size();
  FStrings[p] = std::move(mem);
  return p;
}

std::string TTestHost::HostStringValue(const void* str) const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  auto i = FStringSizes.find(str);
  // Null, freed and foreign pointers all give an empty string, because the memory is read only
  // after its address is found in the map.
  if (i == FStringSizes.end()) return std::string();
  return std::string(static_cast<const char*>(str), i->second);
}

void TTestHost::FreeHostString(void*& var) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // Both maps have to lose the entry together, and var must keep its value until they have. A null
  // or unknown pointer erases nothing but is still set to null.
  FStringSizes.erase(var);
  FStrings.erase(var);
  var = nullptr;
}

// Counts strings made by the test as well as those the library allocated, so a leak check should
// compare against the count before the call or free its own strings first.
int TTestHost::LiveHostStrings() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return static_cast<int>(FStrings.size());
}

std::vector<TXMLRequest> TTestHost::Requests() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FRequests;
}

TXMLRequest TTestHost::LastRequest() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FRequests.empty() ? TXMLRequest() : FRequests.back();
}

std::vector<std::string> TTestHost::Calls() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FCalls;
}

int TTestHost::CallCount(const std::string& operation) const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  int n = 0;
  // An entry matches if it is the bare name or the name followed by a space. The space keeps
  // "CheckItem" from counting "CheckItemCount 3", and the bare form is needed for "StringLength",
  // which is logged without arguments.
  for (const std::string& c : FCalls)
    if (c == operation || c.compare(0, operation.size() + 1, operation + " ") == 0) ++n;
  return n;
}

// Resets the logs between phases of a test. Objects, collections, live strings and the last asker
// are kept.
void TTestHost::ClearCalls() {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FCalls.clear();
  FAllocLengths.clear();
  FRequests.clear();
}

std::vector<int32_t> TTestHost::AllocateLengths() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FAllocLengths;
}

int TTestHost::AllocateCalls(bool releases) const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  int n = 0;
  // With lengths 4, 0 and 7, releases = true counts 1 and false counts 2. A negative length falls
  // in with the non-zero ones.
  for (int32_t l : FAllocLengths)
    if ((l == 0) == releases) ++n;
  return n;
}

iQX5CommonInterface* TTestHost::LastAsker() const {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return FLastAsker;
}

// ---- The callback operations ----
HResult ZQN_STDCALL TTestHost::QueryInterface(const TGUID* iid, void** obj) {
  Hook("QueryInterface");
  if (*iid == IID_IInterface || *iid == IID_iQX5InterfaceCallBack) {
    _AddRef();
    *obj = static_cast<iQX5InterfaceCallBack*>(this);
    return S_OK_;
  }
  if (*iid == IID_iQX5XMLRPCServer && OfferXMLRPC) return XMLRPC.QueryInterface(iid, obj);
  *obj = nullptr;
  return E_NOINTERFACE_;
}

// On entry *Len is the buffer's capacity, on return the full size of the value, even when less was
// copied. "hello" with *Len 3 copies "hel" and sets *Len to 5, so a caller can detect the cut and
// ask again. No NUL is written, and a truncated copy still returns true.
TBoolean TTestHost::FillBuffer(const std::string& value, char* Buffer, int32_t* Len) {
  int32_t cap = *Len;
  size_t n = value.size();
  if (cap >= 0 && n > static_cast<size_t>(cap)) n = static_cast<size_t>(cap);
  // A negative capacity copies nothing but still reports the size.
  if (cap < 0) n = 0;
  if (n) std::memcpy(Buffer, value.data(), n);
  *Len = static_cast<int32_t>(value.size());
  return true;
}

TBoolean ZQN_STDCALL TTestHost::GetIntSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, int32_t* Value) {
  Hook("GetIntSysParameter");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetIntSysParameter " + std::to_string(CashID) + "," + Name, Asker);
  auto i = IntSysParams.find(Name);
  if (i == IntSysParams.end()) return false;
  *Value = i->second;
  return true;
}

TBoolean ZQN_STDCALL TTestHost::GetStrSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, char* Buffer,
                                                   int32_t* Len) {
  Hook("GetStrSysParameter");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetStrSysParameter " + std::to_string(CashID) + "," + Name + "," + std::to_string(*Len), Asker);
  auto i = StrSysParams.find(Name);
  if (i == StrSysParams.end()) return false;
  return FillBuffer(i->second, Buffer, Len);
}

TBoolean ZQN_STDCALL TTestHost::GetIntOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, int32_t* Value) {
  Hook("GetIntOwnParameter");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetIntOwnParameter " + std::to_string(ParamNo), Asker);
  auto i = IntOwnParams.find(ParamNo);
  if (i == IntOwnParams.end()) return false;
  *Value = i->second;
  return true;
}

TBoolean ZQN_STDCALL TTestHost::GetStrOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, char* Buffer, int32_t* Len) {
  Hook("GetStrOwnParameter");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetStrOwnParameter " + std::to_string(ParamNo) + "," + std::to_string(*Len), Asker);
  auto i = StrOwnParams.find(ParamNo);
  if (i == StrOwnParams.end()) return false;
  return FillBuffer(i->second, Buffer, Len);
}

TBoolean ZQN_STDCALL TTestHost::GetOrdObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int32_t* Value) {
  Hook("GetOrdObjectProperty");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetOrdObjectProperty " + HandleText(Obj) + "," + Name, Asker);
  TObj* o = Find(Obj);
  if (!o) return false;
  auto i = o->Ord.find(Name);
  if (i == o->Ord.end()) return false;
  *Value = i->second;
  return true;
}

TBoolean ZQN_STDCALL TTestHost::GetInt64ObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int64_t* Value) {
  Hook("GetInt64ObjectProperty");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetInt64ObjectProperty " + HandleText(Obj) + "," + Name, Asker);
  TObj* o = Find(Obj);
  if (!o) return false;
  auto i = o->Int64.find(Name);
  if (i == o->Int64.end()) return false;
  *Value = i->second;
  return true;
}

TBoolean ZQN_STDCALL TTestHost::GetStrObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, char* Buffer,
                                                     int32_t* Len) {
  Hook("GetStrObjectProperty");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetStrObjectProperty " + HandleText(Obj) + "," + Name + "," + std::to_string(*Len), Asker);
  TObj* o = Find(Obj);
  if (!o) return false;
  auto i = o->Str.find(Name);
  if (i == o->Str.end()) return false;
  return FillBuffer(i->second, Buffer, Len);
}

TBoolean ZQN_REGISTER TTestHost::GetObjInterface_R(iQX5CommonInterface* Asker, void* Obj,
                                                   ZQN_STACK2(const TGUID* IID, void** Intf)) {
  Hook("GetObjInterface_R");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("GetObjInterface " + HandleText(Obj), Asker);
  TObj* o = Find(Obj);
  if (!o || !o->Item) return false;
  return ItemQueryInterface(o->Item->AsReferent(), IID, Intf) == S_OK_;
}

void* ZQN_STDCALL TTestHost::FindRefItem(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Id) {
  Hook("FindRefItem");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("FindRefItem " + std::to_string(RefNum) + "," + std::to_string(Id), Asker);
  auto c = FCollectionIds.find(RefNum);
  if (c == FCollectionIds.end()) return nullptr;
  auto i = c->second.find(Id);
  return i == c->second.end() ? nullptr : i->second->Handle;
}

int32_t ZQN_STDCALL TTestHost::RefItemCount(iQX5CommonInterface* Asker, int32_t RefNum) {
  Hook("RefItemCount");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("RefItemCount " + std::to_string(RefNum), Asker);
  auto c = FCollectionOrder.find(RefNum);
  return c == FCollectionOrder.end() ? 0 : static_cast<int32_t>(c->second.size());
}

void* ZQN_STDCALL TTestHost::RefItemByNumber(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Index) {
  Hook("RefItemByNumber");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("RefItemByNumber " + std::to_string(RefNum) + "," + std::to_string(Index), Asker);
  auto c = FCollectionOrder.find(RefNum);
  if (c == FCollectionOrder.end() || Index < 0 || static_cast<size_t>(Index) >= c->second.size()) return nullptr;
  TTestRefItem* it = c->second[static_cast<size_t>(Index)];
  return it ? it->Handle : nullptr;
}

int32_t ZQN_STDCALL TTestHost::CheckItemCount(iQX5CommonInterface* Asker, void* List) {
  Hook("CheckItemCount");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("CheckItemCount " + HandleText(List), Asker);
  TObj* o = Find(List);
  return o ? static_cast<int32_t>(o->List.size()) : 0;
}

void* ZQN_STDCALL TTestHost::CheckItemByNumber(iQX5CommonInterface* Asker, void* List, int32_t Index) {
  Hook("CheckItemByNumber");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  Record("CheckItemByNumber " + HandleText(List) + "," + std::to_string(Index), Asker);
  TObj* o = Find(List);
  if (!o || Index < 0 || static_cast<size_t>(Index) >= o->List.size()) return nullptr;
  return o->List[static_cast<size_t>(Index)];
}

void ZQN_REGISTER TTestHost::AllocateString(pHostString Var, int32_t Len) {
  Hook(Len == 0 ? "AllocateString 0" : "AllocateString");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FCalls.push_back("AllocateString " + std::to_string(Len));
  FAllocLengths.push_back(Len);
  if (!Var) return;
  if (*Var) FreeHostString(*Var);
  if (Len > 0) *Var = MakeHostString(std::string(static_cast<size_t>(Len), '\0'));
}

int32_t ZQN_REGISTER TTestHost::StringLength(THostStringVar Str) {
  Hook("StringLength");
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FCalls.push_back("StringLength");
  if (StringLengthOverride) return *StringLengthOverride;
  if (!Str) return 0;
  auto i = FStringSizes.find(Str);
  return i == FStringSizes.end() ? 0 : static_cast<int32_t>(i->second);
}

}  // namespace testhost
}  // namespace zqn
