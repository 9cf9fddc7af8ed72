// A host built by a Pascal-family compiler runs with the x87 exceptions for invalid
// operation, division by zero and overflow unmasked, and MXCSR's likewise. Under those
// words the plug-in's XML start-up and transformations would trap inside the host. The
// shipped plug-in is loaded and driven through its exports as such a host drives it:
// nothing traps, the titles go out, and after every call the host holds exactly the
// words it had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "WholeFile.h"
#include "host/RegDLLc.h"
#include "platform/FloatState.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"

namespace {

using namespace zqn;
using platform::GetFloatState;
using platform::SetFloatState;
using platform::TFloatState;

// MXCSR with invalid operation, division by zero and overflow unmasked.
constexpr uint32_t kHostMxcsr = 0x1900;

// One call of the host's: it runs under the host's words, and the words the processor
// holds right after it are kept for the checks. The test's own code runs under the
// words it started with.
class THostWords {
 public:
  explicit THostWords(uint16_t x87ControlWord) {
    own_ = GetFloatState();
    TFloatState w;
    w.X87ControlWord = x87ControlWord;
    w.Mxcsr = kHostMxcsr;
    SetFloatState(w);
    set_ = GetFloatState();  // as the processor reads them back (bit 6 of the x87 word is set)
    SetFloatState(own_);
  }

  template <class F>
  void Call(const char* what, F&& call) {
    SetFloatState(set_);
    call();
    TFloatState after = GetFloatState();
    SetFloatState(own_);
    EXPECT_EQ(after.Mxcsr, set_.Mxcsr) << what << " gave the host another MXCSR";
#if defined(__i386__)
    EXPECT_EQ(after.X87ControlWord, set_.X87ControlWord) << what << " gave the host another x87 control word";
#endif
  }

 private:
  TFloatState own_, set_;
};

// The text of a title element's CDATA sections in a transport command.
std::string Title(const std::string& request, const std::string& name) {
  const std::string open = "<" + name + "><![CDATA[";
  size_t b = request.find(open);
  if (b == std::string::npos) return std::string();
  b += open.size();
  size_t e = request.find("]]>", b);
  return e == std::string::npos ? std::string() : request.substr(b, e - b);
}

TEST(HostFloatState, PluginKeepsTheHostsWordsAndDeliversItsTitles) {
  const struct {
    const char* host;
    uint16_t x87;
  } hosts[] = {{"Linux i386 host", 0x1372}, {"Windows host", 0x1332}};
  const char* samples[] = {"002-21-login.xml", "004-11-new-order.xml", "005-3-soup.xml", "017-15-bill.xml"};

  // Loaded once, under the first host's words, and kept as a host keeps it (the memory
  // libxml2 keeps for the process would be lost at an unload).
  platform::TModuleHandle so = nullptr;
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.host);
    THostWords words(h.x87);
    testhost::TTestHost host;
    // A folder of this run's own for the title log: runs of the other builds may be at it too.
    const std::filesystem::path logDir = std::filesystem::path(::testing::TempDir()) /
        ("zqn_floatstate_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(logDir);
    host.StrOwnParams[0] = (logDir / "title.log").string();
    host.IntOwnParams[1] = 0;
    host.IntSysParams["#SYS#TestMode"] = 0;

    if (!so) words.Call("loading", [&] { so = platform::LoadModule(ZQN_PLUGIN_FILE); });
    ASSERT_NE(so, nullptr) << platform::LastLoadErrorText();
    auto initDll = reinterpret_cast<TINITDLLProc>(platform::GetModuleProc(so, "INITDLL"));
    auto events = reinterpret_cast<TQX5InterfaceEventsProc>(platform::GetModuleProc(so, "QX5InterfaceClientEvents"));
    auto getClient = reinterpret_cast<TGetQX5ClientInterfaceProc>(platform::GetModuleProc(so, "GetQX5ClientInterface"));
    auto doneDll = reinterpret_cast<TDONEDLLProc>(platform::GetModuleProc(so, "DONEDLL"));
    auto serverEvents = reinterpret_cast<TQX5InterfaceEventsProc>(platform::GetModuleProc(so, "QX5InterfaceServerEvents"));
    auto getServer = reinterpret_cast<TGetQX5ServerInterfaceProc>(platform::GetModuleProc(so, "GetQX5ServerInterface"));
    ASSERT_TRUE(initDll && events && getClient && doneDll && serverEvents && getServer);

    tDLLInfo info{};
    int32_t error = 0;
    TBoolean described = false;
    words.Call("INITDLL", [&] { described = CallINITDLL(initDll, 1, nullptr, 3, 5, &info, &error); });
    EXPECT_TRUE(described);
    tInterfaceEvents ev = 0;
    words.Call("QX5InterfaceClientEvents", [&] { events(1, &ev); });
    EXPECT_NE(ev, 0u);

    words.Call("QX5InterfaceServerEvents", [&] { serverEvents(1, &ev); });
    int32_t version = 25, got = -1;
    iQX5ServerInterface* server = nullptr;
    words.Call("GetQX5ServerInterface", [&] { got = getServer(&version, &host, 1, &server); });
    EXPECT_NE(got, 0) << "no class of the plug-in answers the server interface";
    EXPECT_EQ(server, nullptr);

    got = -1;
    iQX5ClientInterface* client = nullptr;
    words.Call("GetQX5ClientInterface", [&] { got = getClient(&version, &host, 1, &client); });
    ASSERT_EQ(got, 0);
    ASSERT_NE(client, nullptr);
    void* disp = nullptr;
    void* common2 = nullptr;
    words.Call("QueryInterface", [&] {
      client->QueryInterface(&IID_iQX5CustDispInterface, &disp);
      client->QueryInterface(&IID_iQX5CommonInterface2, &common2);
    });
    ASSERT_TRUE(disp && common2);
    void* number = nullptr;
    words.Call("GetInterfaceInfo", [&] { client->GetInterfaceInfo(iiNumber, &number); });
    EXPECT_EQ(host.HostStringValue(number), "1");
    host.FreeHostString(number);

    for (const char* s : samples) {
      const std::u16string update =
          platform::Utf8ToUtf16(testfiles::ReadAll(std::string(ZQN_SAMPLES) + "/" + s));
      ASSERT_FALSE(update.empty()) << s;
      const int situation = std::atoi(s + 4);  // the number after the sample's position
      words.Call("CustDispUpdate", [&] {
        static_cast<iQX5CustDispInterface*>(disp)->CustDispUpdate(situation, update.c_str());
      });
      TBoolean ready = false;
      for (int wait = 0; wait < 5000 && !ready; ++wait) {
        words.Call("BeforeDestroy", [&] { static_cast<iQX5CommonInterface2*>(common2)->BeforeDestroy(&ready); });
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(ready) << s << " was never sent";
    }

    words.Call("_Release", [&] {
      static_cast<IInterface*>(disp)->_Release();
      static_cast<IInterface*>(common2)->_Release();
      client->_Release();  // the last reference: the sender thread and the title log stop
    });
    words.Call("DONEDLL", [&] { doneDll(); });
    std::error_code ignored;
    std::filesystem::remove_all(logDir, ignored);

    const std::vector<testhost::TXMLRequest> sent = host.Requests();
    ASSERT_EQ(sent.size(), std::size(samples));
    for (const testhost::TXMLRequest& r : sent) {
      EXPECT_NE(Title(r.Bytes, "ZQNVIDEO_SEND_TITLE").find("title_dll_version=\"153\""), std::string::npos) << r.Bytes;
      EXPECT_NE(Title(r.Bytes, "ZQNVIDEO_ITV_TITLE").find("title_dll_version=\"153\""), std::string::npos) << r.Bytes;
    }
  }
}

}  // namespace
