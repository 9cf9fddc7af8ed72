// The plug-in frame: library-wide state, the common interface object, the version checks
// and the bodies of the entry points.
#include "host/intfcom.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "host/SelfName.h"
#include "standart/Format.h"

namespace zqn {

// ---- Library-wide state ---------------------------------------------------------------
namespace {

class TCommonClass final : public tInterfaceClass {
 public:
  constexpr TCommonClass() {}
};
const TCommonClass gCommonClass;

// Guards the replacement and the reading of the callback; constant-initialised.
std::mutex gCbLock;
iQX5InterfaceCallBack* gCb = nullptr;

// The registry, made on first use. A plain pointer is constant-initialised, so the
// registry can be reached from any unit's start-up or shut-down step.
std::vector<tInterfaceCommon*>* gAllInterfaces = nullptr;

// Shut-down of the frame when the library is unmapped: the registry is emptied and
// freed (an object released later finds nothing to unregister), the callback released.
struct TFrameShutdown {
  ~TFrameShutdown() {
    delete gAllInterfaces;
    gAllInterfaces = nullptr;
    SetCallBack(nullptr);
  }
} gFrameShutdown;

}  // namespace

const tInterfaceClass* CommonInterfaceClass() { return &gCommonClass; }
const tInterfaceClass* InterfaceClass = &gCommonClass;

TIntf<iQX5InterfaceCallBack> cb() {
  std::lock_guard<std::mutex> lock(gCbLock);
  return TIntf<iQX5InterfaceCallBack>(gCb);
}

void SetCallBack(iQX5InterfaceCallBack* CallBack) {
  if (CallBack) CallBack->_AddRef();
  iQX5InterfaceCallBack* old;
  {
    std::lock_guard<std::mutex> lock(gCbLock);
    old = gCb;
    gCb = CallBack;
  }
  if (old) old->_Release();
}

std::vector<tInterfaceCommon*>& AllInterfaces() {
  if (!gAllInterfaces) gAllInterfaces = new std::vector<tInterfaceCommon*>();
  return *gAllInterfaces;
}

int LiveInterfaceCount() {
  int n = 0;
  if (!gAllInterfaces) return 0;
  for (tInterfaceCommon* o : *gAllInterfaces)
    if (o) ++n;
  return n;
}

// ---- The class -------------------------------------------------------------------------
void tInterfaceClass::FillDLLInfo(tDLLInfo* DLLInfo) const {
  const tInterfaceClass* cls = InterfaceClass ? InterfaceClass : this;
  int32_t v = cls->CurrentDLLVersion();
  if (v < 0 || v > 65535)
    throw ERangeError(Format("Range check error: the library version %d does not fit the DLL version of the "
                             "library description (0 to 65535); give the interface class a CurrentDLLVersion in that range",
                             v));
  DLLInfo->DLLtype = InterfaceDLLType;
  DLLInfo->DLLVersion = static_cast<uint16_t>(v);
}

tInterfaceCommon* tInterfaceClass::Create(int32_t aNumber) const { return new tInterfaceCommon(aNumber); }

// ---- The common object -----------------------------------------------------------------
tInterfaceCommon::tInterfaceCommon(int32_t aNumber) : Number(aNumber), FCommonIntf(this) {
  std::vector<tInterfaceCommon*>& all = AllInterfaces();
  for (tInterfaceCommon*& slot : all) {
    if (!slot) {
      slot = this;
      return;
    }
  }
  size_t first = all.size();
  all.resize(first + 4, nullptr);
  all[first] = this;
}

tInterfaceCommon::~tInterfaceCommon() {
  if (!gAllInterfaces) return;  // after the shut-down there is no registry to leave
  for (tInterfaceCommon*& slot : *gAllInterfaces)
    if (slot == this) slot = nullptr;
}

HResult tInterfaceCommon::QueryInterface(const TGUID* iid, void** obj) {
  if (!obj) return E_NOINTERFACE_;
  IInterface* rec = iid ? GetInterfaceRecord(*iid) : nullptr;
  if (!rec) {
    *obj = nullptr;
    return E_NOINTERFACE_;
  }
  rec->_AddRef();
  *obj = rec;
  return S_OK_;
}

int32_t tInterfaceCommon::_AddRef() { return ++FRefCount; }

int32_t tInterfaceCommon::_Release() {
  int32_t r = --FRefCount;
  if (r == 0) delete this;
  return r;
}

IInterface* tInterfaceCommon::GetInterfaceRecord(const TGUID& iid) {
  if (iid == IID_IInterface || iid == IID_iQX5CommonInterface) return &FCommonIntf;
  return nullptr;
}

void tInterfaceCommon::GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen) {
  if (!Buffer) return;
  if (err != ierException) {
    Buffer[0] = 0;
    return;
  }
  static const char16_t fmt[] = u"Exception \"%s\"";
  int32_t n = 0;
  for (; fmt[n] && n < MaxLen; ++n) Buffer[n] = fmt[n];
  Buffer[n] = 0;
}

void tInterfaceCommon::GetLastErrorParams(tErrorParams* ErrorParams) {
  if (!ErrorParams) return;
  for (int i = 0; i < 5; ++i) {
    FErrorParamPtrs[i] = LastErrorParams[i].c_str();
    ErrorParams->Params[i] = FErrorParamPtrs[i];
  }
}

void tInterfaceCommon::GetInterfaceInfo(int32_t param, pHostString Info) {
  const tInterfaceClass* cls = ClassRef();
  if (!cls) cls = CommonInterfaceClass();
  std::string answer;
  switch (param) {
    case iiDLLVersion: answer = Format("%d", cls->CurrentDLLVersion()); break;
    case iiAbout: answer = About(); break;
    case iiProtocolVersion: answer = Format("%d", cls->CurrentProtocolVersion()); break;
    case iiDLLName: answer = platform::AnsiToUtf8(GetModuleSelfName()); break;
    case iiLinkInfo: answer = LinkInfo(); break;
    case iiNumber: answer = Format("%d", Number); break;
    default: break;
  }
  SetHostString(Info, answer);
}

// ---- Host access -----------------------------------------------------------------------
namespace {

// The buffer-and-length read: the host fills buf and reports the value's length; a value
// longer than the first buffer is asked for again with a buffer of its length.
template <class Ask>
AnsiString BufferAndLengthRead(int32_t firstSize, const AnsiString& DefValue, Ask ask) {
  std::vector<char> buf(static_cast<size_t>(firstSize), '\0');
  int32_t len = firstSize;
  if (!ask(buf.data(), &len)) return DefValue;
  if (len < 0) return DefValue;
  if (len <= firstSize) return AnsiString(buf.data(), static_cast<size_t>(len));
  const int32_t size = len;
  std::vector<char> big(static_cast<size_t>(size), '\0');
  if (!ask(big.data(), &len)) return DefValue;
  if (len < 0) return DefValue;
  if (len > size) len = size;  // the host cannot have written more than the buffer holds
  return AnsiString(big.data(), static_cast<size_t>(len));
}

// A 32-bit property value that holds a host object's address.
void* HostObjectFrom(int32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))); }

}  // namespace

int32_t tInterfaceCommon::GetIntSysParameter(int32_t CashID, const AnsiString& ParamName, int32_t DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  if (c && c->GetIntSysParameter(nullptr, CashID, ParamName.c_str(), &v)) return v;
  return DefValue;
}

AnsiString tInterfaceCommon::GetStrSysParameter(int32_t CashID, const AnsiString& ParamName, const AnsiString& DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return DefValue;
  return BufferAndLengthRead(256, DefValue, [&](char* b, int32_t* l) {
    return c->GetStrSysParameter(nullptr, CashID, ParamName.c_str(), b, l);
  });
}

int32_t tInterfaceCommon::GetIntOwnParameter(int32_t ParamNo, int32_t DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  if (c && c->GetIntOwnParameter(Asker(), ParamNo, &v)) return v;
  return DefValue;
}

AnsiString tInterfaceCommon::GetStrOwnParameter(int32_t ParamNo, const AnsiString& DefValue) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return DefValue;
  return BufferAndLengthRead(256, DefValue, [&](char* b, int32_t* l) {
    return c->GetStrOwnParameter(Asker(), ParamNo, b, l);
  });
}

void* tInterfaceCommon::FindObjectForProp(void* Obj, AnsiString& PropName) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  void* current = Obj;
  size_t dot;
  while ((dot = PropName.find('.')) != AnsiString::npos && current) {
    AnsiString head = PropName.substr(0, dot);
    int32_t v = 0;
    if (c && c->GetOrdObjectProperty(Asker(), current, head.c_str(), &v))
      current = HostObjectFrom(v);
    else
      current = nullptr;
    PropName.erase(0, dot + 1);
  }
  return current;
}

int32_t tInterfaceCommon::GetIntProperty(void* Obj, const AnsiString& PropName, int32_t defvalue) {
  if (!Obj) return defvalue;
  AnsiString name = PropName;
  void* o = FindObjectForProp(Obj, name);
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  if (o && c && c->GetOrdObjectProperty(Asker(), o, name.c_str(), &v)) return v;
  return defvalue;
}

int32_t tInterfaceCommon::GetIntProperty(IReferentItem* R, const AnsiString& PropName, int32_t defvalue) {
  int32_t v = 0;
  if (R && R->iGetOrdProperty(PropName.c_str(), &v)) return v;
  return defvalue;
}

int64_t tInterfaceCommon::GetInt64Property(void* Obj, const AnsiString& PropName, int64_t defvalue) {
  if (!Obj) return defvalue;
  AnsiString name = PropName;
  void* o = FindObjectForProp(Obj, name);
  TIntf<iQX5InterfaceCallBack> c = cb();
  int64_t v = 0;
  if (o && c && c->GetInt64ObjectProperty(Asker(), o, name.c_str(), &v)) return v;
  return defvalue;
}

void* tInterfaceCommon::GetObjProperty(void* Obj, const AnsiString& PropName, void* defvalue) {
  if (!Obj) return defvalue;
  AnsiString name = PropName;
  void* o = FindObjectForProp(Obj, name);
  TIntf<iQX5InterfaceCallBack> c = cb();
  int32_t v = 0;
  if (o && c && c->GetOrdObjectProperty(Asker(), o, name.c_str(), &v)) return HostObjectFrom(v);
  return defvalue;
}

AnsiString tInterfaceCommon::GetStringProperty(void* Obj, const AnsiString& PropName, const AnsiString& defvalue) {
  if (!Obj) return defvalue;
  AnsiString name = PropName;
  void* o = FindObjectForProp(Obj, name);
  return GetStringAttribute(o, name, defvalue);
}

AnsiString tInterfaceCommon::GetStringAttribute(void* Obj, const AnsiString& PropName, const AnsiString& defvalue) {
  if (!Obj) return defvalue;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return defvalue;
  return BufferAndLengthRead(1024, defvalue, [&](char* b, int32_t* l) {
    return c->GetStrObjectProperty(Asker(), Obj, PropName.c_str(), b, l);
  });
}

TBoolean tInterfaceCommon::GetObjInterface(void* Obj, const TGUID& IID, void** Intf) {
  if (!Obj || !Intf) return false;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return false;
  void* p = nullptr;
  if (!c->GetObjInterface(Asker(), Obj, &IID, &p) || !p) return false;
  *Intf = p;
  return true;
}

TIntf<IReferentItem> tInterfaceCommon::FindReferentItem(int32_t RefNum, int32_t Id) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return nullptr;
  void* obj = c->FindRefItem(Asker(), RefNum, Id);
  void* p = nullptr;
  if (!obj || !GetObjInterface(obj, IID_IReferentItem, &p)) return nullptr;
  return TIntf<IReferentItem>::Adopt(static_cast<IReferentItem*>(p));
}

TIntf<IReferentItem> tInterfaceCommon::FindReferentItemByCode(int32_t RefNum, int32_t Code) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return nullptr;
  int32_t n = c->RefItemCount(Asker(), RefNum);
  for (int32_t i = 0; i < n; ++i) {
    void* obj = c->RefItemByNumber(Asker(), RefNum, i);
    void* p = nullptr;
    if (!obj || !GetObjInterface(obj, IID_IReferentItem, &p)) continue;
    TIntf<IReferentItem> item = TIntf<IReferentItem>::Adopt(static_cast<IReferentItem*>(p));
    if (item->GetUserCode() != Code) continue;
    int32_t status = 0;
    if (!item->iGetOrdProperty("Status", &status) || status > 0) return item;
  }
  return nullptr;
}

namespace {
using TNameGetter = int32_t (IReferentItem::*)(char*, int32_t);
AnsiString ReadItemName(IReferentItem* Item, TNameGetter get) {
  if (!Item) return AnsiString();
  char buf[257] = {};
  (Item->*get)(buf, 256);
  return AnsiString(buf, strnlen(buf, 256));
}
}  // namespace

AnsiString tInterfaceCommon::RefItemName(IReferentItem* Item) { return ReadItemName(Item, &IReferentItem::iGetName); }
AnsiString tInterfaceCommon::RefItemAltName(IReferentItem* Item) { return ReadItemName(Item, &IReferentItem::iGetAltName); }
int32_t tInterfaceCommon::RefItemCode(IReferentItem* Item) { return Item ? Item->GetUserCode() : 0; }

TIntf<IClassifierItem> tInterfaceCommon::RefItemMainParent(IReferentItem* Item, int32_t ParentColID) {
  if (!Item) return nullptr;
  int32_t v = 0;
  if (!Item->iGetOrdProperty("MainParentIdent", &v)) return nullptr;
  TIntf<IReferentItem> parent = FindReferentItem(ParentColID, v);
  if (!parent) return nullptr;
  void* p = nullptr;
  if (parent->QueryInterface(&IID_IClassifierItem, &p) != S_OK_ || !p)
    throw EIntfCastError(Format("Interface not supported: the main parent %d of the host's item in collection %d is not "
                                "a classifier item; check the item's MainParentIdent and the collection it is looked up in",
                                v, ParentColID));
  return TIntf<IClassifierItem>::Adopt(static_cast<IClassifierItem*>(p));
}

TIntf<IReferentItem> tInterfaceCommon::ThisServerItem() {
  return FindReferentItem(RefNumServers, GetIntSysParameter(0, SysThisServerIdent, 0));
}

TIntf<IClassifierItem> tInterfaceCommon::ThisRestaurantItem() {
  return RefItemMainParent(ThisServerItem().get(), RefNumRestaurants);
}

TIntf<IClassifierItem> tInterfaceCommon::FindCategoryFor(IClassifierItem* Classification, IReferentItem* MenuItem) {
  if (!Classification) return nullptr;
  if (Classification->iIsChild(MenuItem)) return TIntf<IClassifierItem>(Classification);
  int32_t n = Classification->ChildCount();
  for (int32_t i = 0; i < n; ++i) {
    TIntf<IReferentItem> child = TIntf<IReferentItem>::Adopt(Classification->iChildItem(i));
    if (!child) continue;
    void* p = nullptr;
    if (child->QueryInterface(&IID_IClassifierItem, &p) != S_OK_ || !p) continue;
    TIntf<IClassifierItem> cls = TIntf<IClassifierItem>::Adopt(static_cast<IClassifierItem*>(p));
    if (cls->iIsChild(MenuItem)) return cls;
  }
  return nullptr;
}

void tInterfaceCommon::EnumCheckItems(void* Sessions, int32_t CheckItemRefColNum, const tEnumCheckItemCallbackEx& Callback,
                                      void* Param) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c || !Sessions) return;
  int32_t ns = c->CheckItemCount(Asker(), Sessions);
  for (int32_t s = 0; s < ns; ++s) {
    void* session = c->CheckItemByNumber(Asker(), Sessions, s);
    void* lines = GetObjProperty(session, "Lines", nullptr);
    if (!lines) continue;
    int32_t nl = c->CheckItemCount(Asker(), lines);
    for (int32_t l = 0; l < nl; ++l) {
      void* item = c->CheckItemByNumber(Asker(), lines, l);
      if (CheckItemRefColNum == 0 || GetIntProperty(item, "RefColNum", 0) == CheckItemRefColNum)
        Callback(item, Param, session);
    }
  }
}

void tInterfaceCommon::EnumPayBindings(iPrintCheckItem* PrintCheck, const tEnumPayBindingCallback& Callback, void* Param) {
  if (!PrintCheck) return;
  int32_t nl = PrintCheck->iCurrLinesCount();
  for (int32_t i = 0; i < nl; ++i) {
    TIntf<iCheckCurrLine> line = TIntf<iCheckCurrLine>::Adopt(PrintCheck->iGetCheckCurrLine(i));
    if (!line) continue;
    int32_t nb = line->GetPayBindingCount();
    for (int32_t j = 0; j < nb; ++j) {
      TIntf<iPayBinding> binding = TIntf<iPayBinding>::Adopt(line->iGetPayBinding(j));
      Callback(binding.get(), line.get(), Param);
    }
  }
}

std::string tInterfaceCommon::GetHostString(THostStringVar str) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  return zqn::GetHostString(c.get(), str);
}

void tInterfaceCommon::SetHostStringFromAnsiString(pHostString str, const AnsiString& s) {
  if (s.empty() || !str) return;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return;
  c->AllocateString(str, static_cast<int32_t>(s.size()));
  if (*str) std::memcpy(*str, s.data(), s.size());
}

void tInterfaceCommon::SetHostString(pHostString str, const std::string& s) {
  // Inside the library texts are UTF-8 already; the host string takes the same bytes.
  SetHostStringFromAnsiString(str, s);
}

std::string tInterfaceCommon::LastInterfaceErrorText(int32_t err) {
  char16_t buf[1024] = {};
  GetErrorMessageFormat(err, buf, 1023);
  buf[1023] = 0;
  std::string fmt = platform::Utf16ToUtf8(buf);
  if (fmt.empty()) return EngDefaultInterfaceError(err);
  std::string p[5];
  for (int i = 0; i < 5; ++i) p[i] = platform::Utf16ToUtf8(LastErrorParams[i]);
  return FormatArgsLimited(fmt, {p[0], p[1], p[2], p[3], p[4]}, 5);
}

// ---- The client object -----------------------------------------------------------------
TCommonClientInterface::TCommonClientInterface(int32_t aNumber) : tInterfaceCommon(aNumber), FClientIntf(this) {}

IInterface* TCommonClientInterface::GetInterfaceRecord(const TGUID& iid) {
  if (iid == IID_iQX5ClientInterface) return &FClientIntf;
  return tInterfaceCommon::GetInterfaceRecord(iid);
}

// ---- Library level ---------------------------------------------------------------------
std::string GetHostString(iQX5InterfaceCallBack* CallBacks, THostStringVar str) {
  if (!CallBacks || !str) return std::string();
  int32_t n = CallBacks->StringLength(str);
  if (n <= 0) return std::string();
  std::string bytes(static_cast<const char*>(str), static_cast<size_t>(n));
  // Decoding normalises what is not UTF-8 to U+FFFD, as the text would read in the host.
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes));
}

std::string ExecuteXML(const std::string& Cmd, bool* Executed) {
  if (Executed) *Executed = false;
  // Held for the whole call: another thread may replace cb meanwhile.
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return std::string();
  void* p = nullptr;
  if (c->QueryInterface(&IID_iQX5XMLRPCServer, &p) != S_OK_ || !p) return std::string();
  if (Executed) *Executed = true;
  TIntf<iQX5XMLRPCServer> rpc = TIntf<iQX5XMLRPCServer>::Adopt(static_cast<iQX5XMLRPCServer*>(p));
  const std::string request =
      Format("<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>%s</QX5Query>", Cmd);
  THostStringVar answer = nullptr;
  rpc->CallQX5XMLRPCString(nullptr, request.c_str(), static_cast<int32_t>(request.size()), &answer);
  std::string result = GetHostString(c.get(), answer);
  c->AllocateString(&answer, 0);
  return result;
}

std::u16string ExtractFirst(std::u16string& s) {
  size_t dot = s.find(u'.');
  if (dot == std::u16string::npos) {
    std::u16string part;
    part.swap(s);
    return part;
  }
  size_t b = 0, e = dot;
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  std::u16string part = s.substr(b, e - b);
  s.erase(0, dot + 1);
  return part;
}

int32_t CompareSimpleVer(const std::u16string& x, const std::u16string& y) {
  auto split = [](const std::u16string& s, int32_t& num) {
    size_t i = 0;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      v = v * 10 + (s[i] - u'0');
      if (v > INT32_MAX) v = INT32_MAX;  // saturates instead of overflowing
    }
    num = static_cast<int32_t>(v);
    return s.substr(i);
  };
  int32_t nx = 0, ny = 0;
  std::u16string rx = split(x, nx), ry = split(y, ny);
  if (nx < ny) return -1;
  if (nx > ny) return 1;
  int c = rx.compare(ry);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t CompareVersions(const std::string& a8, const std::string& b8) {
  std::u16string a = platform::Utf8ToUtf16(a8), b = platform::Utf8ToUtf16(b8);
  while (a != b) {
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    std::u16string pa = ExtractFirst(a), pb = ExtractFirst(b);
    int32_t r = CompareSimpleVer(pa, pb);
    if (r != 0) return r;
  }
  return 0;
}

int32_t Init(iQX5InterfaceCallBack* CallBack, int32_t* ProtocolVersion, const std::string& MinMidServVersion,
             int32_t MinCheckDBVersion) {
  SetCallBack(CallBack);
  const tInterfaceClass* cls = InterfaceClass ? InterfaceClass : CommonInterfaceClass();
  int32_t own = cls->CurrentProtocolVersion();
  if (own != 0 && own < *ProtocolVersion) {
    *ProtocolVersion = own;
    return ierVersionNotSupported;
  }
  if (!MinMidServVersion.empty()) {
    std::string host = platform::AnsiToUtf8(tInterfaceCommon::GetStrSysParameter(0, SysParMidServVersion, ""));
    if (CompareVersions(host, MinMidServVersion) < 0) return ierMidServVersionTooLow;
  }
  if (MinCheckDBVersion > 0) {
    if (tInterfaceCommon::GetIntSysParameter(0, SysParCheckDBVersion, 0) < MinCheckDBVersion)
      return ierCheckDBVersionTooLow;
  }
  return ierNoError;
}

// ---- Entry points ----------------------------------------------------------------------
TBoolean FrameInitDLL(int32_t TypeNeeded, tDLLInfo* DLLInfo, int32_t* error) noexcept {
  if (TypeNeeded != InterfaceDLLType && TypeNeeded != 0) {
    if (error) *error = deInvalidType;
    return false;
  }
  try {
    if (!InterfaceClass)
      throw Exception("No interface class is registered: the library's start-up did not set InterfaceClass; "
                      "the library cannot describe itself");
    InterfaceClass->FillDLLInfo(DLLInfo);
    return true;
  } catch (...) {
    if (error) *error = deInitializationError;
    return false;
  }
}

void FrameDoneDLL() noexcept {
  try {
    if (LiveInterfaceCount() > 0) {
      // Never released: the code stays mapped for the objects the host still holds.
      platform::LoadModule(GetModuleSelfFullPathName());
    }
    AllInterfaces().clear();
  } catch (...) {
  }
  SetCallBack(nullptr);
}

namespace {

constexpr int32_t MinCheckDBVersionClient = 0;
constexpr int32_t MinCheckDBVersionServer = 89;

int32_t GetInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number, const TGUID& iid,
                     void** Intf, bool server) noexcept {
  try {
    // Borrowed from the host: our own reference for the length of the call.
    TIntf<iQX5InterfaceCallBack> hold(CallBacks);
    const tInterfaceClass* cls = InterfaceClass;
    if (!cls) {
      SetCallBack(CallBacks);
      return ierInterfaceNotLoaded;
    }
    int32_t code = Init(CallBacks, Version, cls->MinMidServVersion(),
                        server ? MinCheckDBVersionServer : MinCheckDBVersionClient);
    if (code != ierNoError) return code;
    // No class of this library answers the server interface: refuse before creating an
    // object that nothing would hold.
    if (server) return ierNotImplemented;

    for (tInterfaceCommon* o : AllInterfaces()) {
      if (o && o->Number == Number) {
        void* p = nullptr;
        if (o->QueryInterface(&iid, &p) != S_OK_) {
          *Intf = nullptr;
          return ierException;
        }
        *Intf = p;
        return ierNoError;
      }
    }

    tInterfaceCommon* obj = cls->Create(Number);
    obj->_AddRef();  // keeps the object alive until the host's reference is settled
    void* p = nullptr;
    int32_t result = ierNoError;
    try {
      if (obj->QueryInterface(&iid, &p) != S_OK_) {
        result = ierException;
      } else {
        result = obj->Initialize();
      }
    } catch (...) {
      result = ierException;
    }
    if (result != ierNoError) {
      *Intf = nullptr;
      if (p) static_cast<IInterface*>(p)->_Release();
      obj->_Release();
      return result;
    }
    *Intf = p;
    obj->_Release();
    return ierNoError;
  } catch (...) {
    if (Intf) *Intf = nullptr;
    return ierException;
  }
}

}  // namespace

int32_t FrameGetClientInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ClientInterface** Intf) noexcept {
  return GetInterface(Version, CallBacks, Number, IID_iQX5ClientInterface, reinterpret_cast<void**>(Intf), false);
}

int32_t FrameGetServerInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ServerInterface** Intf) noexcept {
  return GetInterface(Version, CallBacks, Number, IID_iQX5ServerInterface, reinterpret_cast<void**>(Intf), true);
}

void FrameClientEvents(int32_t Number, tInterfaceEvents* Events) noexcept {
  if (Events) *Events = EventBit(ieCustDispUpdate) | EventBit(ieReceiveXML);
}

void FrameServerEvents(int32_t Number, tInterfaceEvents* Events) noexcept {
  if (Events) *Events = 0;
}

}  // namespace zqn
