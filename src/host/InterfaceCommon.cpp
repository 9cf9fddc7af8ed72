// The common interface object: its place in the registry, its reference count and the
// interface records it answers with, the neutral defaults of the host's operations, the
// interface information, the error texts and the host strings it writes; and the client
// object, which adds the client interface.
#include <cstring>

#include "host/SelfName.h"
#include "host/intfcom.h"
#include "platform/modulelife.h"
#include "standart/Format.h"

namespace zqn {

// An interface object starts with a reference count of zero, and the host reaches it through
// records embedded in it. QueryInterface asks the virtual GetInterfaceRecord for the matching
// record and counts a reference; every record shares the object's one count, and the release that
// brings it to zero deletes the object. Texts leave as UTF-8 bytes in strings allocated by the
// host callback.
tInterfaceCommon::tInterfaceCommon(int32_t aNumber) : Number(aNumber), FCommonIntf(this) { RegisterInterface(this); }

// The registry holds no reference, so the slot must be emptied here, or a later request for this
// number would find a destroyed object.
tInterfaceCommon::~tInterfaceCommon() { UnregisterInterface(this); }

HResult tInterfaceCommon::QueryInterface(const TGUID* iid, void** obj) {
  if (!obj) return E_NOINTERFACE_;
  IInterface* rec = iid ? GetInterfaceRecord(*iid) : nullptr;
  if (!rec) {
    *obj = nullptr;
    return E_NOINTERFACE_;
  }
  // The caller owns this reference and must release it; GetInterfaceRecord itself takes none.
  rec->_AddRef();
  *obj = rec;
  return S_OK_;
}

int32_t tInterfaceCommon::_AddRef() { return ++FRefCount; }

int32_t tInterfaceCommon::_Release() {
  int32_t r = --FRefCount;
  if (r == 0) {
    // The object's end stops its threads, whose module references may be the last ones
    // (the host freed the library first): one of the module's own is parked before.
    if (!ModuleKeptByDoneDll()) platform::ParkModuleReference();
    delete this;
  }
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
  // MaxLen leaves out the terminator, so Buffer needs MaxLen + 1 units: with MaxLen 4 it receives
  // "Exce" and a zero at index 4.
  for (; fmt[n] && n < MaxLen; ++n) Buffer[n] = fmt[n];
  Buffer[n] = 0;
}

void tInterfaceCommon::GetLastErrorParams(tErrorParams* ErrorParams) {
  if (!ErrorParams) return;
  for (int i = 0; i < 5; ++i) {
    // These pointers borrow from LastErrorParams and hold only until those strings change or the
    // object is destroyed.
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
  // An unknown param leaves answer empty, and an empty text leaves the host string as it was.
  SetHostString(Info, answer);
}

// ---- Host strings and error texts -------------------------------------------------------
std::string tInterfaceCommon::GetHostString(THostStringVar str) {
  TIntf<iQX5InterfaceCallBack> c = cb();
  return zqn::GetHostString(c.get(), str);
}

void tInterfaceCommon::SetHostStringFromAnsiString(pHostString str, const AnsiString& s) {
  if (s.empty() || !str) return;
  TIntf<iQX5InterfaceCallBack> c = cb();
  if (!c) return;
  CallHost([&] { c->AllocateString(str, static_cast<int32_t>(s.size())); });
  if (*str) std::memcpy(*str, s.data(), s.size());
}

void tInterfaceCommon::SetHostString(pHostString str, const std::string& s) {
  // Inside the library texts are UTF-8 already; the host string takes the same bytes.
  SetHostStringFromAnsiString(str, s);
}

std::string tInterfaceCommon::LastInterfaceErrorText(int32_t err) {
  char16_t buf[1024] = {};
  GetErrorMessageFormat(err, buf, 1023);
  // Ends the text even if an override filled the buffer without a terminator.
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
  // Other ids, IInterface included, fall through to the base, so they give the common record.
  if (iid == IID_iQX5ClientInterface) return &FClientIntf;
  return tInterfaceCommon::GetInterfaceRecord(iid);
}

}  // namespace zqn
