// Drives one plug-in through its exports and interfaces as the host does.
#include "replay/PluginSession.h"

#include <cstring>

#include "common/Paths.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

// Loads a plug-in library, resolves its four exports and talks to it through interface pointers,
// leaving a message behind when a step fails. The order is Load, Init, Connect, then Update and
// WaitReady, and at last Close, since each step uses what the one before stored: first the module
// handle and the export pointers, then the interfaces Connect obtains. Close gives these up in
// reverse order, and the destructor runs it as well. The helpers at the top convert between
// std::string and byte fields that start with their length.
std::string ShortString(const uint8_t* s, size_t capacity) {
  size_t n = s[0];
  // The length byte may claim more than the field holds: in a field of 64 bytes, a length of 200
  // still reads only 63 characters.
  if (n > capacity - 1) n = capacity - 1;
  return std::string(reinterpret_cast<const char*>(s + 1), n);
}

void SetShortString(uint8_t* s, size_t capacity, const std::string& text) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  s[0] = static_cast<uint8_t>(n);
  std::memcpy(s + 1, text.data(), n);
}

std::string CodeText(int32_t code) {
  // A code without a text gets "" from InterfaceErrorText, and then the number stands alone.
  const char* t = InterfaceErrorText(code);
  return *t ? zqn::Format("code %d, %s", code, t) : zqn::Format("code %d", code);
}

}  // namespace

TPluginSession::~TPluginSession() { Close(); }

bool TPluginSession::Fail(const std::string& message) {
  error_ = message;
  return false;
}

bool TPluginSession::Load(const std::string& path) {
  // A name without a folder would go through the loader's search: ask for this file.
  path_ = PathOf(path).has_parent_path() ? path : JoinedPath(".", path);
  module_ = zqn::platform::LoadModule(path_);
  if (!module_) {
    const int code = zqn::platform::LastLoadErrorCode();
    return Fail(zqn::Format("cannot load the plug-in %s%s: %s; build it, or name it with --plugin PATH", path_,
                            code ? zqn::Format(" (code %d)", code) : "", zqn::platform::LastLoadErrorText()));
  }
  initDll_ = reinterpret_cast<TINITDLL>(zqn::platform::GetModuleProc(module_, "INITDLL"));
  doneDll_ = reinterpret_cast<TDONEDLL>(zqn::platform::GetModuleProc(module_, "DONEDLL"));
  getClient_ = reinterpret_cast<TGetQX5ClientInterface>(zqn::platform::GetModuleProc(module_, "GetQX5ClientInterface"));
  clientEvents_ =
      reinterpret_cast<TQX5InterfaceClientEvents>(zqn::platform::GetModuleProc(module_, "QX5InterfaceClientEvents"));
  const char* missing = !initDll_ ? "INITDLL" : !doneDll_ ? "DONEDLL"
                      : !getClient_ ? "GetQX5ClientInterface" : !clientEvents_ ? "QX5InterfaceClientEvents" : nullptr;
  if (missing) {
    zqn::platform::FreeModule(module_);
    // A null module_ also tells Close that there is nothing to shut down, so DONEDLL is not called
    // for this library.
    module_ = nullptr;
    doneDll_ = nullptr;
    return Fail(zqn::Format("%s is not a plug-in: it has no export %s; name the plug-in with --plugin PATH", path_,
                            missing));
  }
  return true;
}

bool TPluginSession::Init() {
  tDLLInfo info;
  std::memset(&info, 0, sizeof(info));
  info.Handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module_));
  // A host fills in its module's name and folder as 8-bit text in the system code page.
  const std::string name = FileNameOf(path_);
  SetShortString(info.Name, sizeof(info.Name), zqn::platform::Utf8ToAnsi(name));
  // Only the name is cut off, so the folder keeps its trailing separator: dir/p.dll gives dir/.
  SetShortString(info.Path, sizeof(info.Path), zqn::platform::Utf8ToAnsi(path_.substr(0, path_.size() - name.size())));
  // The memory-manager record the host offers; this host's plug-ins never use it.
  static uint8_t memMgr[64];
  int32_t error = 0;
  if (!CallINITDLL(initDll_, info.Handle, memMgr, kInterfaceDLLType, 0, &info, &error)) {
    return Fail(zqn::Format("the plug-in refused INITDLL for an interface library (code %d): it is not an interface "
                            "plug-in, or not one this host can use", error));
  }
  // Stored before the kind is checked, so Description() and DLLVersion() have values even when
  // that check fails.
  description_ = zqn::platform::AnsiToUtf8(ShortString(info.Description, sizeof(info.Description)));
  dllVersion_ = info.DLLVersion;
  if (info.DLLtype != kInterfaceDLLType) {
    return Fail(zqn::Format("the plug-in describes itself as library kind %d, not an interface library (3)",
                            info.DLLtype));
  }
  return true;
}

bool TPluginSession::Connect(IInterface* callBack, int32_t number) {
  // The subscription is asked first: a plug-in without customer-display updates is turned away
  // before any object exists.
  clientEvents_(number, &events_);
  if (!(events_ & kEventCustDispUpdate)) {
    return Fail(zqn::Format("the plug-in does not ask for customer-display updates (events %08X)", events_));
  }
  // Passed by address, so the plug-in can write its own version here; the message for code 3
  // prints it beside the host's.
  int32_t version = kProtocolVersion;
  IInterface* intf = nullptr;
  int32_t code = getClient_(&version, callBack, number, &intf);
  // Adopted before the code is looked at, so that an object handed out together with an error is
  // still released.
  client_ = zqn::TIntf<IInterface>::Adopt(intf);
  if (code != 0) {
    client_ = nullptr;
    if (code == 3) {
      return Fail(zqn::Format("the plug-in refused the client interface (%s): it speaks protocol %d, the host %d",
                              CodeText(code), version, kProtocolVersion));
    }
    return Fail(zqn::Format("the plug-in refused the client interface (%s); its log (--log FILE --log-level 2) may "
                            "say why", CodeText(code)));
  }
  if (!client_) return Fail("the plug-in answered 0 but handed out no client interface");
  void* p = nullptr;
  if (client_->QueryInterface(&IID_iQX5CustDispInterface, &p) != 0 || !p) {
    return Fail("the plug-in's object does not support iQX5CustDispInterface");
  }
  custDisp_ = zqn::TIntf<IInterface>::Adopt(static_cast<IInterface*>(p));
  p = nullptr;
  // This interface is optional: without it common2_ stays null and WaitReady counts commands
  // instead.
  if (client_->QueryInterface(&IID_iQX5CommonInterface2, &p) == 0 && p) {
    common2_ = zqn::TIntf<IInterface>::Adopt(static_cast<IInterface*>(p));
  }
  return true;
}

void TPluginSession::Update(int32_t situation, const std::u16string& xml) {
  // Needs a successful Connect, which sets custDisp_. The object itself is the first argument of
  // the slot's function, and the text pointer stays the property of the caller's string.
  Slot<TCustDispUpdate>(custDisp_.get(), kSlotCustDispUpdate)(custDisp_.get(), situation, xml.c_str());
}

bool TPluginSession::WaitReady(uint32_t timeoutMs, const std::function<size_t()>& delivered, size_t expected,
                               const std::function<bool()>& tick) {
  const uint32_t start = zqn::platform::GetTickCount();
  uint32_t lastTick = start;
  for (;;) {
    bool ready;
    if (common2_) {
      // Starts at 0, so a call that writes nothing counts as not ready.
      uint8_t r = 0;
      Slot<TBeforeDestroy>(common2_.get(), kSlotBeforeDestroy)(common2_.get(), &r);
      ready = r != 0;
    } else {
      ready = delivered() >= expected;
    }
    // Tested before the clock, so even a timeout of 0 asks once.
    if (ready) return true;
    const uint32_t now = zqn::platform::GetTickCount();
    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - start >= timeoutMs) return false;
    if (now - lastTick >= 20) {
      lastTick = now;
      if (!tick()) return false;
    }
    zqn::platform::Sleep(1);
  }
}

void TPluginSession::Close() {
  // The interfaces go before DONEDLL and the unloading, because releasing them runs code inside
  // the plug-in.
  common2_ = nullptr;
  custDisp_ = nullptr;
  client_ = nullptr;
  if (module_) {
    if (doneDll_) doneDll_();
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the plug-in stays mapped until the process ends, so that
    // the leak check at exit counts what the globals of the plug-in (and of libxslt,
    // which is unloaded with it) still hold as reachable, not as lost, and can name
    // the plug-in's functions in what it does report.
#else
    zqn::platform::FreeModule(module_);
#endif
    // Makes a second Close, such as the destructor's, do nothing.
    module_ = nullptr;
  }
}

}  // namespace qx5host
