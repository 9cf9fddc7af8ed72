// An update becomes the previous one of the next update through the plug-in's exports:
// what its prolog holds besides the root element (the XML declaration, a document type)
// never travels into PrevXML, so the update after it is delivered at its first attempt.
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/RegDLLc.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"

using namespace zqn;
using ::testing::HasSubstr;

namespace {

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

struct TPlugin {
  TGetQX5ClientInterfaceProc GetClient = nullptr;
  TDONEDLLProc DoneDll = nullptr;
  int (*FaultCount)() = nullptr;
  void (*ResetFaults)() = nullptr;
  static TPlugin& Get() {
    static TPlugin p = [] {
      TPlugin r;
      if (platform::TModuleHandle so = platform::LoadModule(ZQN_PIPELINE_PLUGIN)) {
        r.GetClient = reinterpret_cast<TGetQX5ClientInterfaceProc>(platform::GetModuleProc(so, "GetQX5ClientInterface"));
        r.DoneDll = reinterpret_cast<TDONEDLLProc>(platform::GetModuleProc(so, "DONEDLL"));
      }
      // The error library double, by the bare name the plug-in binds.
      if (platform::TModuleHandle so = platform::LoadModule("faults32.DLL")) {
        r.FaultCount = reinterpret_cast<int (*)()>(platform::GetModuleProc(so, "FaultsDouble_Count"));
        r.ResetFaults = reinterpret_cast<void (*)()>(platform::GetModuleProc(so, "FaultsDouble_Reset"));
      }
      return r;
    }();
    return p;
  }
};

// The second update's situation document names the first as its previous update.
TEST(PreviousUpdate, DocumentTypeStaysOutOfPrevXml) {
  TPlugin& plugin = TPlugin::Get();
  ASSERT_NE(plugin.GetClient, nullptr) << platform::LastLoadErrorText();
  ASSERT_NE(plugin.FaultCount, nullptr) << "the error library double is not on the path";
  const std::string root = "<a Situation=\"1\" name=\"typed\">\r\n<Dish name=\"Tea\"/>\r\n</a>\r\n";
  struct {
    const char* name;
    std::string first;
  } cases[] = {
      {"name alone", std::string(kDecl) + "\r\n<!DOCTYPE a>\r\n" + root},
      {"on the declaration's line", std::string(kDecl) + "<!DOCTYPE a>\r\n" + root},
      {"SYSTEM id", std::string(kDecl) + "\r\n<!DOCTYPE a SYSTEM \"a.dtd\">\r\n" + root},
      {"internal subset without entities",
       std::string(kDecl) + "\r\n<!DOCTYPE a [\r\n<!ELEMENT a ANY>\r\n<!-- ]> -->\r\n"
                            "<!ATTLIST a name CDATA \"]>\">\r\n]>\r\n" + root},
      {"after a comment, no declaration", "<!-- till 2 -->\r\n<!DOCTYPE a PUBLIC \"-//T//a\" 'a.dtd'>\r\n" + root},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    plugin.ResetFaults();
    testhost::TTestHost host;
    host.IntOwnParams[1] = 0;
    iQX5ClientInterface* client = nullptr;
    int32_t version = 25;
    ASSERT_EQ(plugin.GetClient(&version, &host, 7, &client), 0);
    ASSERT_NE(client, nullptr);
    void* p = nullptr;
    ASSERT_EQ(client->QueryInterface(&IID_iQX5CustDispInterface, &p), 0);
    auto* disp = static_cast<iQX5CustDispInterface*>(p);
    for (const std::string& u : {k.first, std::string(kDecl) + "\r\n<a Situation=\"1\" name=\"plain\">\r\n</a>\r\n"}) {
      std::u16string text = platform::Utf8ToUtf16(u);
      disp->CustDispUpdate(1, text.c_str());
    }
    // Today's rule drops an update after five failed attempts: the plain one would be lost.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.Requests().size() < 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<testhost::TXMLRequest> sent = host.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0].Bytes, HasSubstr("name=\"typed\""));
    EXPECT_THAT(sent[1].Bytes, HasSubstr("name=\"plain\""));
    EXPECT_THAT(sent[1].Bytes, HasSubstr("<Prev>typed</Prev>"));
    EXPECT_EQ(plugin.FaultCount(), 0);
    disp->_Release();
    client->_Release();
    if (plugin.DoneDll) plugin.DoneDll();
  }
}

}  // namespace
