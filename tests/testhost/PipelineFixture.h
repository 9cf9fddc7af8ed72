// The pipeline through the plug-in's exports, shared by the tests that drive it as the
// host does: the plug-in files, the error library double, the transport commands as the
// host receives them, and a fixture that starts an interface object and feeds it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WaitFor.h"
#include "host/RegDLLc.h"
#include "platform/platform.h"
#include "testhost/FaultsDouble.h"
#include "testhost/TestHost.h"
#include "title/ProcessFiles.h"
#include "xml/XmlEngine.h"

namespace zqn {
namespace pipelinetest {

using ::testing::StartsWith;
using testwait::WaitFor;

inline const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// A plug-in file, loaded once for the program: the variant with the test stylesheets, or
// the plug-in of the build with the real ones.
struct TPlugin {
  void* so = nullptr;
  TINITDLLProc InitDll = nullptr;
  TGetQX5ClientInterfaceProc GetClient = nullptr;
  TDONEDLLProc DoneDll = nullptr;
  static TPlugin Load(const char* path) {
    TPlugin r;
    r.so = platform::LoadModule(path);
    if (r.so) {
      r.InitDll = reinterpret_cast<TINITDLLProc>(platform::GetModuleProc(r.so, "INITDLL"));
      r.GetClient = reinterpret_cast<TGetQX5ClientInterfaceProc>(platform::GetModuleProc(r.so, "GetQX5ClientInterface"));
      r.DoneDll = reinterpret_cast<TDONEDLLProc>(platform::GetModuleProc(r.so, "DONEDLL"));
    }
    return r;
  }
  static TPlugin& Test() {
    static TPlugin p = Load(ZQN_PIPELINE_PLUGIN);
    return p;
  }
  static TPlugin& Real() {
    static TPlugin p = Load(ZQN_PLUGIN_FILE);
    return p;
  }
};

inline bool NoErrorLibraryRun() { return std::getenv("ZQN_PIPELINE_NO_ERROR_LIBRARY") != nullptr; }

// One transport command as the host received it.
struct TCommand {
  std::string Text;  // the command inside the query envelope
  std::string Send;  // the text of ZQNVIDEO_SEND_TITLE
  std::string Itv;   // the text of ZQNVIDEO_ITV_TITLE
  int Children = 0;
};

// The joined contents of the CDATA sections of element name, as they stand in the text.
inline std::string SectionsText(const std::string& text, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">", cdOpen = "<![CDATA[";
  size_t p = text.find(open);
  if (p == std::string::npos) return "(missing)";
  std::string r;
  for (p += open.size(); text.compare(p, close.size(), close) != 0;) {
    if (text.compare(p, cdOpen.size(), cdOpen) != 0) return "(not a CDATA section)";
    size_t end = text.find("]]>", p + cdOpen.size());
    if (end == std::string::npos) return "(unterminated section)";
    r += text.substr(p + cdOpen.size(), end - p - cdOpen.size());
    p = end + 3;
  }
  return r;
}

inline TCommand ParseCommand(const std::string& request) {
  TCommand c;
  const std::string open = std::string(kDecl) + "<QX5Query>", close = "</QX5Query>";
  EXPECT_THAT(request, StartsWith(open));
  if (request.size() < open.size() + close.size()) return c;
  c.Text = request.substr(open.size(), request.size() - open.size() - close.size());
  xml::TXmlDocument d = xml::TXmlDocument::ParseUntrusted(c.Text, "Command");
  EXPECT_EQ(d.Root().Name(), "QX5CMD");
  EXPECT_EQ(d.Root().Attribute("CMD"), "XmlTransport");
  for (int i = 0; d.Root().ChildElement(i); ++i) ++c.Children;
  EXPECT_EQ(d.Root().ChildElement(0).Name(), "ZQNVIDEO_SEND_TITLE");
  EXPECT_EQ(d.Root().ChildElement(1).Name(), "ZQNVIDEO_ITV_TITLE");
  // Read from the raw text: a parser would turn the documents' CR LF into LF.
  c.Send = SectionsText(c.Text, "ZQNVIDEO_SEND_TITLE");
  c.Itv = SectionsText(c.Text, "ZQNVIDEO_ITV_TITLE");
  return c;
}

inline std::string Update(const std::string& name, const std::string& dishes = "", int situation = 1) {
  return std::string(kDecl) + "\r\n<a Situation=\"" + std::to_string(situation) + "\" name=\"" + name + "\">\r\n" +
         dishes + "</a>\r\n";
}

// The host's XML executor held at its first command until the test lets it go; every
// later command passes once it is let go.
class THeldExecutor {
 public:
  explicit THeldExecutor(testhost::TTestHost& host) {
    host.OnRequest = [this] {
      std::unique_lock<std::mutex> l(m_);
      entered_ = true;
      cv_.notify_all();
      cv_.wait(l, [this] { return released_; });
    };
  }
  // True once the executor holds a command (at most 10 s).
  bool WaitEntered() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> l(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false;
};

class Pipeline : public ::testing::Test {
 protected:
  testhost::TTestHost host;
  std::string logName;
  iQX5ClientInterface* client = nullptr;
  iQX5CustDispInterface* disp = nullptr;
  iQX5CommonInterface2* common2 = nullptr;

  void SetUp() override {
    if (NoErrorLibraryRun() != IsNoErrorLibraryTest()) GTEST_SKIP() << "runs in the other configuration";
    ASSERT_NE(Plugin().so, nullptr) << platform::LastLoadErrorText();
    if (!NoErrorLibraryRun()) {
      ASSERT_NE(TFaults::Get().Reset, nullptr) << "the error library double is not on the path";
      TFaults::Get().Reset();
    }
    static int n = 0;
    logName = ::testing::TempDir() + "zqn_pipeline_" + std::to_string(platform::ProcessId()) + "_" + std::to_string(++n) + ".log";
    std::remove(logName.c_str());
    std::remove((logName.substr(0, logName.size() - 4) + ".full_log").c_str());
  }
  virtual bool IsNoErrorLibraryTest() const { return false; }
  virtual TPlugin& Plugin() { return TPlugin::Test(); }

  // As a host does before it goes: the library lets go of the callback of this host.
  void TearDown() override {
    if (client) Destroy();
    if (Plugin().DoneDll) Plugin().DoneDll();
    // The title logs this test made go with it.
    if (!logName.empty()) {
      std::remove(logName.c_str());
      std::remove((logName.substr(0, logName.size() - 4) + ".full_log").c_str());
    }
  }

  void Start(int level, bool testMode = false) {
    host.StrOwnParams[0] = logName;
    host.IntOwnParams[1] = level;
    host.IntSysParams["#SYS#TestMode"] = testMode ? 1 : 0;
    int32_t version = 25;
    ASSERT_EQ(Plugin().GetClient(&version, &host, 7, &client), 0);
    ASSERT_NE(client, nullptr);
    void* p = nullptr;
    ASSERT_EQ(client->QueryInterface(&IID_iQX5CustDispInterface, &p), 0);
    disp = static_cast<iQX5CustDispInterface*>(p);
    ASSERT_EQ(client->QueryInterface(&IID_iQX5CommonInterface2, &p), 0);
    common2 = static_cast<iQX5CommonInterface2*>(p);
  }

  void Send(int situation, const std::string& utf8) {
    std::u16string s = platform::Utf8ToUtf16(utf8);
    disp->CustDispUpdate(situation, s.c_str());
  }

  bool WaitRequests(size_t n) { return WaitFor([&] { return host.Requests().size() >= n; }); }
  std::vector<TCommand> Commands() {
    std::vector<TCommand> r;
    for (const auto& q : host.Requests()) r.push_back(ParseCommand(q.Bytes));
    return r;
  }
  bool Ready() {
    TBoolean ready = false;
    EXPECT_EQ(common2->BeforeDestroy(&ready), 0);
    return ready;
  }
  bool WaitReady() { return WaitFor([&] { return Ready(); }); }

  // Releases every reference: the object is destroyed and its logs are closed.
  void Destroy() {
    disp->_Release();
    common2->_Release();
    client->_Release();
    client = nullptr;
  }
  std::string ShortLog() { return ReadAll(logName); }
  std::string FullLog() { return ReadAll(logName.substr(0, logName.size() - 4) + ".full_log"); }
};

}  // namespace pipelinetest
}  // namespace zqn
