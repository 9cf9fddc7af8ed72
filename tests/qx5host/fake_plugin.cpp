// A stand-in plug-in for the host tool's own tests: it speaks the plug-in side of the
// contract and behaves as the environment variable QX5FAKE_MODE says:
//   echo (default)  delivers every update at once with a small command, except
//                   situations 2 and 17, which it drops
//   refuse-init     INITDLL refuses with code 114
//   refuse-intf     GetQX5ClientInterface answers 8 (initialisation error)
//   never-ready     delivers nothing and BeforeDestroy never answers true
//   stall-after-2   delivers the first two updates; from the third on BeforeDestroy
//                   never answers true
//   huge            as echo, with 12 MB of text in each situation document
//   garbage         sends a request that is not XML for every update
//   log-only        delivers nothing and writes why into its title log (own parameter
//                   0), as the plug-in does when it has no error library
//   log-retries     delivers nothing and logs five failed error reports, the last in the
//                   form that names the error it was reporting on the next line, then
//                   that it dropped the update after five attempts, with the reason
//   silent          delivers nothing and writes nothing
// The echo document shows the parameters the host gave, so tests can check them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "replay/HostContract.h"

using namespace qx5host;

namespace {

std::string Mode() {
  const char* m = std::getenv("QX5FAKE_MODE");
  return m ? m : "echo";
}

iQX5InterfaceCallBack* gCallBack = nullptr;
std::atomic<int> gUpdates{0};

std::string OwnText(int32_t number) {
  if (!gCallBack) return "-";
  // The buffer-and-length protocol: a small buffer first, then one of the reported size.
  char small[4];
  int32_t len = sizeof(small);
  if (!gCallBack->GetStrOwnParameter(nullptr, number, small, &len)) return "-";
  if (len <= static_cast<int32_t>(sizeof(small))) return std::string(small, static_cast<size_t>(len));
  std::string big(static_cast<size_t>(len), '\0');
  int32_t len2 = len;
  gCallBack->GetStrOwnParameter(nullptr, number, &big[0], &len2);
  return len2 == len ? big : "?";
}

std::string SysInt(const char* name) {
  int32_t v = 0;
  return gCallBack && gCallBack->GetIntSysParameter(nullptr, 0, name, &v) ? std::to_string(v) : "-";
}

void Execute(const std::string& cmd) {
  if (!gCallBack) return;
  void* p = nullptr;
  if (gCallBack->QueryInterface(&IID_iQX5XMLRPCServer, &p) != 0 || !p) return;
  auto* x = static_cast<iQX5XMLRPCServer*>(p);
  std::string req = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>" + cmd + "</QX5Query>";
  void* answer = nullptr;
#if ZQN_32BIT
  x->CallQX5XMLRPCString(nullptr, req.c_str(), &answer, static_cast<int32_t>(req.size()));
#else
  x->CallQX5XMLRPCString(nullptr, req.c_str(), static_cast<int32_t>(req.size()), &answer);
#endif
  gCallBack->AllocateString(&answer, 0);
  x->_Release();
}

// Appends a line, with the plug-in's time stamp, to the title log the host names.
void LogLine(const std::string& text) {
  const std::string path = OwnText(0);
  if (path == "-" || path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "02.01.2027 10:00:00:000 %s\r\n", text.c_str());
    std::fclose(f);
  }
}

class TFakeObject;

struct TCommon2 : IInterface {
  TFakeObject* owner;
  explicit TCommon2(TFakeObject* o) : owner(o) {}
  zqn::HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;
  virtual void ZQN_STDCALL Unused3() {}
  virtual void ZQN_STDCALL Unused4() {}
  virtual void ZQN_STDCALL Unused5() {}
  virtual void ZQN_STDCALL Unused6() {}
  virtual void ZQN_STDCALL Unused7() {}
  virtual void ZQN_STDCALL Unused8() {}
  virtual void ZQN_STDCALL Unused9() {}
  virtual void ZQN_STDCALL Unused10() {}
  virtual void ZQN_STDCALL Unused11() {}
  virtual void ZQN_STDCALL Unused12() {}
  virtual void ZQN_STDCALL Unused13() {}
  virtual int32_t ZQN_STDCALL BeforeDestroy(uint8_t* ready) {
    *ready = Mode() == "never-ready" || (Mode() == "stall-after-2" && gUpdates.load() > 2) ? 0 : 1;
    return 0;
  }
};

struct TCustDisp : IInterface {
  TFakeObject* owner;
  explicit TCustDisp(TFakeObject* o) : owner(o) {}
  zqn::HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override;
  int32_t ZQN_STDCALL _Release() override;
  virtual void ZQN_STDCALL CustDispUpdate(int32_t situation, const char16_t* xml) {
    ++gUpdates;
    if (situation == 2 || situation == 17) return;
    if (Mode() == "garbage") return Execute("<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE>cut");
    if (Mode() == "silent") return;
    if (Mode() == "log-only") return LogLine("cannot report error 101: the error library faults32.DLL is not loaded");
    if (Mode() == "log-retries") {
      for (int attempt = 1; attempt < 5; ++attempt)
        LogLine("Error report failed: Library faults32.DLL not loaded. Windows error 126.");
      LogLine("Error report failed: Library faults32.DLL not loaded. Windows error 126.\r\n101: The update XML is cut off");
      return LogLine("Update dropped after 5 attempts, Situation 21: The update XML is cut off");
    }
    const bool echo = Mode() == "echo" || Mode() == "huge";
    if (!echo && !(Mode() == "stall-after-2" && gUpdates.load() <= 2)) return;
    size_t chars = 0;
    while (xml && xml[chars]) ++chars;
    std::string lines;
    for (int i = 0; i < situation % 3; ++i) lines += "<CheckLine/>";
    std::string send = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Echo Situation=\"" + std::to_string(situation) +
                       "\" Table=\"T " + std::to_string(situation) + "\" Chars=\"" + std::to_string(chars) +
                       "\" Log=\"" + OwnText(0) + "\" Level=\"" + SysInt("#SYS#TestMode") + "/" + OwnText(1) +
                       "\" Extra=\"" + SysInt("#SYS#Extra") + "\"><CheckLines>" + lines + "</CheckLines>" +
                       (Mode() == "huge" ? "<Pad>" + std::string(12 << 20, 'x') + "</Pad>" : "") + "</Echo>\r\n";
    // The update's guid, found the crude way: the ITV document carries it, as the real one does.
    std::string text;
    for (size_t i = 0; i < chars; ++i) text.push_back(xml[i] < 128 ? static_cast<char>(xml[i]) : '?');
    std::string guid;
    size_t g = text.find(" guid=\"");
    if (g != std::string::npos) guid = text.substr(g + 7, text.find('"', g + 7) - g - 7);
    std::string itv = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Document" +
                      (guid.empty() ? std::string() : " guid=\"" + guid + "\"") + "/>\r\n";
    Execute("<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE><![CDATA[" + send +
            "]]></ZQNVIDEO_SEND_TITLE><ZQNVIDEO_ITV_TITLE><![CDATA[" + itv + "]]></ZQNVIDEO_ITV_TITLE></QX5CMD>");
  }
};

class TFakeObject {
 public:
  TCommon2 common{this};
  TCustDisp custDisp{this};
  std::atomic<int> refs{0};
  zqn::HResult Query(const TGUID* iid, void** obj) {
    if (*iid == IID_iQX5CustDispInterface) {
      *obj = &custDisp;
    } else if (*iid == IID_iQX5ClientInterface || *iid == IID_iQX5CommonInterface2 || *iid == zqn::IID_IInterface) {
      *obj = &common;
    } else {
      *obj = nullptr;
      return zqn::E_NOINTERFACE_;
    }
    ++refs;
    return 0;
  }
  int32_t Release() {
    int32_t n = --refs;
    if (n == 0) delete this;
    return n;
  }
};

zqn::HResult ZQN_STDCALL TCommon2::QueryInterface(const TGUID* iid, void** obj) { return owner->Query(iid, obj); }
int32_t ZQN_STDCALL TCommon2::_AddRef() { return ++owner->refs; }
int32_t ZQN_STDCALL TCommon2::_Release() { return owner->Release(); }
zqn::HResult ZQN_STDCALL TCustDisp::QueryInterface(const TGUID* iid, void** obj) { return owner->Query(iid, obj); }
int32_t ZQN_STDCALL TCustDisp::_AddRef() { return ++owner->refs; }
int32_t ZQN_STDCALL TCustDisp::_Release() { return owner->Release(); }

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if ZQN_32BIT
FAKE_EXPORT uint8_t ZQN_REGISTER INITDLL(uint32_t, void*, int32_t typeNeeded, int32_t* error, tDLLInfo* info, uint16_t) {
#else
FAKE_EXPORT uint8_t INITDLL(uint32_t, void*, int32_t typeNeeded, uint16_t, tDLLInfo* info, int32_t* error) {
#endif
  if (Mode() == "refuse-init" || (typeNeeded != 0 && typeNeeded != 3)) {
    *error = 114;
    return 0;
  }
  const char d[] = "Fake plug-in";
  info->DLLtype = 3;
  info->DLLVersion = 7;
  info->Description[0] = sizeof(d) - 1;
  std::memcpy(info->Description + 1, d, sizeof(d) - 1);
  return 1;
}

FAKE_EXPORT void ZQN_REGISTER DONEDLL() {
  if (gCallBack) gCallBack->_Release();
  gCallBack = nullptr;
}

FAKE_EXPORT int32_t ZQN_STDCALL GetQX5ClientInterface(int32_t* version, IInterface* callBacks, int32_t, IInterface** intf) {
  if (gCallBack) gCallBack->_Release();
  gCallBack = static_cast<iQX5InterfaceCallBack*>(callBacks);
  gCallBack->_AddRef();
  if (*version > 25) {
    *version = 25;
    return 3;
  }
  if (Mode() == "refuse-intf") return 8;
  auto* o = new TFakeObject;
  o->Query(&IID_iQX5ClientInterface, reinterpret_cast<void**>(intf));
  return 0;
}

FAKE_EXPORT void ZQN_STDCALL QX5InterfaceClientEvents(int32_t, uint32_t* events) { *events = 0x18000000u; }
