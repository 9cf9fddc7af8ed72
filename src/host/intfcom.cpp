// The plug-in frame at library level: the class object and the interface class, the host
// callback cb, the registry of live objects, the host strings read without an object,
// the version checks and the bodies of the entry points. The objects themselves are in
// InterfaceCommon.cpp and HostAccess.cpp, ExecuteXML in ExecuteXML.cpp.
#include "host/intfcom.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "host/SelfName.h"
#include "platform/modulelife.h"
#include "platform/processexit.h"
#include "standart/Format.h"

namespace zqn {

// ---- Library-wide state ---------------------------------------------------------------
namespace {

class TCommonClass final : public tInterfaceClass {
 public:
  constexpr TCommonClass() {}
};
const TCommonClass gCommonClass;

// The callback takes no lock: the host never runs the entry points (which alone replace
// it) and the creation or release of objects at the same time, and every reference the
// library takes to it is a call into the host, which no lock of ours may be held across.
// The one reader that does run beside a replacement is a thread of the library (the
// sender thread's ExecuteXML): it counts itself in gCbReaders for the moment between
// reading the pointer and holding its own reference, and a replacement lets go of the old
// callback only once no such reader is left.
std::atomic<iQX5InterfaceCallBack*> gCb{nullptr};
std::atomic<int> gCbReaders{0};

// The registry, made on first use. A plain pointer is constant-initialised, so the
// registry can be reached from any unit's start-up or shut-down step. It changes only in
// the entry points and in the creation and release of objects, which the host never runs
// at the same time.
std::vector<tInterfaceCommon*>* gAllInterfaces = nullptr;

// The one meeting the host does not rule out: on POSIX the threads of the library still run
// while the exit of the process runs the shut-down steps, and an object released on its own
// sender thread (from inside the host's executor) leaves the registry then, while the
// frame's shut-down takes the registry away. The registry's changes and its end take
// gRegistryLock, so that the two come one after the other. At the end of the process on
// Windows every other thread is gone, one perhaps while it held the lock: it is not taken
// then. Constant-initialised and never destroyed, so it serves every shut-down step.
std::mutex gRegistryLock;

class TRegistryLock {
 public:
  TRegistryLock() {
    if (!platform::ProcessEnding()) g_ = std::unique_lock<std::mutex>(gRegistryLock);
  }

 private:
  std::unique_lock<std::mutex> g_;
};

// Shut-down of the frame when the library is unmapped or the process exits: the registry
// is emptied and freed (an object released later finds nothing to unregister), the
// callback released. At the end of the process on Windows nothing is done: the host's
// callback may be gone with its module, and a thread killed inside the heap may hold its
// lock.
struct TFrameShutdown {
  ~TFrameShutdown() {
    if (platform::ProcessEnding()) return;
    {
      TRegistryLock lock;
      delete gAllInterfaces;
      gAllInterfaces = nullptr;
    }
    SetCallBack(nullptr);
  }
} gFrameShutdown;

}  // namespace

const tInterfaceClass* CommonInterfaceClass() { return &gCommonClass; }
const tInterfaceClass* InterfaceClass = &gCommonClass;

TIntf<iQX5InterfaceCallBack> cb() {
  struct TReader {
    TReader() { gCbReaders.fetch_add(1); }
    ~TReader() { gCbReaders.fetch_sub(1); }
  } reader;
  return TIntf<iQX5InterfaceCallBack>(gCb.load());
}

void SetCallBack(iQX5InterfaceCallBack* CallBack) {
  TIntf<iQX5InterfaceCallBack> next(CallBack);  // the host may refuse: nothing has changed then
  TIntf<iQX5InterfaceCallBack> old = TIntf<iQX5InterfaceCallBack>::Adopt(gCb.exchange(next.Detach()));
  while (gCbReaders.load() != 0) std::this_thread::yield();
  // old is let go here.
}

std::vector<tInterfaceCommon*>& AllInterfaces() {
  if (!gAllInterfaces) gAllInterfaces = new std::vector<tInterfaceCommon*>();
  return *gAllInterfaces;
}

void RegisterInterface(tInterfaceCommon* obj) {
  TRegistryLock lock;
  std::vector<tInterfaceCommon*>& all = AllInterfaces();
  for (tInterfaceCommon*& slot : all) {
    if (!slot) {
      slot = obj;
      return;
    }
  }
  size_t first = all.size();
  all.resize(first + 4, nullptr);
  all[first] = obj;
}

void UnregisterInterface(tInterfaceCommon* obj) {
  TRegistryLock lock;
  if (!gAllInterfaces) return;  // after the shut-down there is no registry to leave
  for (tInterfaceCommon*& slot : *gAllInterfaces)
    if (slot == obj) slot = nullptr;
}

int LiveInterfaceCount() {
  TRegistryLock lock;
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

// ---- Library level ---------------------------------------------------------------------
std::string GetHostString(iQX5InterfaceCallBack* CallBacks, THostStringVar str) {
  if (!CallBacks || !str) return std::string();
  int32_t n = CallHost([&] { return CallBacks->StringLength(str); });
  if (n <= 0) return std::string();
  std::string bytes(static_cast<const char*>(str), static_cast<size_t>(n));
  // Decoding normalises what is not UTF-8 to U+FFFD, as the text would read in the host.
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes));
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

namespace {
std::atomic<bool> gKeptByDoneDll{false};
}  // namespace

bool ModuleKeptByDoneDll() noexcept { return gKeptByDoneDll.load(); }

void FrameDoneDLL() noexcept {
  try {
    if (LiveInterfaceCount() > 0) {
      // Never released: the code stays mapped for the objects the host still holds.
      if (platform::LoadModule(GetModuleSelfFullPathName())) gKeptByDoneDll.store(true);
    }
    AllInterfaces().clear();
  } catch (...) {
  }
  SetCallBack(nullptr);
  // The host holds the library for the length of this call: the references that ended
  // objects parked can go now.
  platform::GiveBackParkedModuleReferences();
}

namespace {

constexpr int32_t MinCheckDBVersionClient = 0;
constexpr int32_t MinCheckDBVersionServer = 89;

int32_t GetInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number, const TGUID& iid,
                     void** Intf, bool server) {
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
    std::exception_ptr hostRaised;
    try {
      if (obj->QueryInterface(&iid, &p) != S_OK_) {
        result = ierException;
      } else {
        result = obj->Initialize();
      }
    } catch (const EHostException&) {
      // The host's exception goes back to the host (the edge raises it again); the object
      // whose Initialize did not finish goes first, out of the registry with it.
      result = ierException;
      hostRaised = std::current_exception();
    } catch (...) {
      result = ierException;
    }
    if (result != ierNoError) {
      *Intf = nullptr;
      if (p) static_cast<IInterface*>(p)->_Release();
      obj->_Release();
      if (hostRaised) std::rethrow_exception(hostRaised);
      return result;
    }
    *Intf = p;
    obj->_Release();
    return ierNoError;
  } catch (const EHostException&) {
    if (Intf) *Intf = nullptr;
    throw;
  } catch (...) {
    if (Intf) *Intf = nullptr;
    return ierException;
  }
}

}  // namespace

int32_t FrameGetClientInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ClientInterface** Intf) {
  return GetInterface(Version, CallBacks, Number, IID_iQX5ClientInterface, reinterpret_cast<void**>(Intf), false);
}

int32_t FrameGetServerInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ServerInterface** Intf) {
  return GetInterface(Version, CallBacks, Number, IID_iQX5ServerInterface, reinterpret_cast<void**>(Intf), true);
}

void FrameClientEvents(int32_t Number, tInterfaceEvents* Events) noexcept {
  if (Events) *Events = EventBit(ieCustDispUpdate) | EventBit(ieReceiveXML);
}

void FrameServerEvents(int32_t Number, tInterfaceEvents* Events) noexcept {
  if (Events) *Events = 0;
}

}  // namespace zqn
