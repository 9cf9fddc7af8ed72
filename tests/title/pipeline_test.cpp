// The video title pipeline through the plug-in's exports, as the host drives it: updates
// in, transport commands out through the test host's XML executor, errors to the test
// double of the error library, lines in the title log.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WaitFor.h"
#include "host/RegDLLc.h"
#include "platform/FloatState.h"
#include "platform/hostcall.h"
#include "testhost/PipelineFixture.h"
#include "testhost/TestHost.h"
#include "title/ProcessFiles.h"
#include "platform/platform.h"
#include "xml/XmlEngine.h"

#if defined(_WIN32)
#include "platform/win32.h"
#endif

using namespace zqn;
using pipelinetest::ReadAll;
using pipelinetest::ResidentKb;
using testwait::WaitFor;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

using namespace pipelinetest;

namespace {

TEST_F(Pipeline, RoadOfOneUpdate) {
  Start(2);
  std::string u = Update("Order 1", "<Dish name=\"Soup\"/>\r\n<Dish name=\"\xD0\x91\xD0\xBE\xD1\x80\xD1\x89\"/>\r\n");
  Send(1, u);
  ASSERT_TRUE(WaitRequests(1));
  ASSERT_TRUE(WaitReady());
  std::vector<TCommand> c = Commands();
  ASSERT_EQ(c.size(), 1u);
  // Outside the two sections the command holds no line break and no surrounding blank.
  EXPECT_THAT(c[0].Text, StartsWith("<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE><![CDATA["));
  EXPECT_THAT(c[0].Text, ::testing::EndsWith("]]></ZQNVIDEO_ITV_TITLE></QX5CMD>"));
  EXPECT_EQ(c[0].Children, 2);
  EXPECT_EQ(c[0].Send, std::string(kDecl) +
                           "\r\n<Situation Situation=\"1\" name=\"Order 1\" title_dll_version=\"153\">\r\n"
                           "<Dish>Soup</Dish>\r\n<Dish>\xD0\x91\xD0\xBE\xD1\x80\xD1\x89</Dish>\r\n</Situation>\r\n");
  EXPECT_EQ(c[0].Itv, std::string(kDecl) +
                          "\r\n<Document item_code=\"1\" item_name=\"Order 1\" title_dll_version=\"153\">"
                          "<Line>Soup</Line><Line>\xD0\x91\xD0\xBE\xD1\x80\xD1\x89</Line></Document>\r\n");
  Destroy();
  std::string log = ShortLog();
  EXPECT_THAT(log, HasSubstr(". Interface initialized ver 153, log level 2"));
  EXPECT_THAT(log, HasSubstr(" Queue 0, Situation 1"));
  EXPECT_THAT(log, HasSubstr("<Dish name=\"Soup\"/>"));     // the update at level 2
  EXPECT_THAT(log, HasSubstr("<Dish>Soup</Dish>"));        // the documents at level 1
  EXPECT_THAT(log, HasSubstr("<Line>Soup</Line>"));
  EXPECT_THAT(log, Not(HasSubstr("<Printing is complete>")));
  EXPECT_EQ(TFaults::Get().Count(), 0);
  // The system parameters Initialize asks for, with no cash station.
  EXPECT_THAT(host.Calls(), ::testing::IsSupersetOf({"GetIntSysParameter 0,#SYS#TestMode",
                                                     "GetIntSysParameter 0,#SYS#FullRestCode",
                                                     "GetIntSysParameter 0,#SYS#ThisServerIdent"}));
}

TEST_F(Pipeline, TestModeLeavesOutTheVersion) {
  Start(0, true);
  Send(1, Update("T"));
  ASSERT_TRUE(WaitRequests(1));
  TCommand c = Commands()[0];
  EXPECT_THAT(c.Send, StartsWith(std::string(kDecl) + "\r\n<Situation Situation=\"1\" name=\"T\">"));
  EXPECT_THAT(c.Send + c.Itv, Not(HasSubstr("title_dll_version")));
  Destroy();
  // In test mode only the situation document is logged, and the ITV document not at all.
  EXPECT_THAT(FullLog(), HasSubstr("<Situation Situation=\"1\" name=\"T\">"));
  EXPECT_THAT(FullLog(), Not(HasSubstr("<Document")));
  EXPECT_THAT(FullLog(), HasSubstr("<Printing is complete>"));
  EXPECT_THAT(FullLog(), HasSubstr(". Interface initialized ver 153, log level 0"));
  EXPECT_THAT(ShortLog(), Not(HasSubstr("Interface initialized")));
}

TEST_F(Pipeline, InitDllDescribesTheVideoTitleInterface) {
  tDLLInfo info;
  std::memset(&info, 0x5A, sizeof info);
  int32_t error = 0;
  ASSERT_TRUE(CallINITDLL(Plugin().InitDll, 1, nullptr, 3, 5, &info, &error));
  EXPECT_EQ(std::string(info.Description.Chars, info.Description.Len), "ZQN Video Title Interface");
  EXPECT_EQ(info.DLLVersion, 153);
  EXPECT_EQ(info.DLLtype, 3);
}

TEST_F(Pipeline, IgnoredSituationsLeaveNoTrace) {
  Start(2);
  Send(2, Update("two"));
  Send(17, Update("seventeen"));
  EXPECT_TRUE(Ready());
  Send(1, Update("one"));
  ASSERT_TRUE(WaitRequests(1));
  ASSERT_TRUE(WaitReady());
  EXPECT_EQ(host.Requests().size(), 1u);
  Destroy();
  std::string log = ShortLog();
  EXPECT_THAT(log, Not(HasSubstr("Situation 2")));
  EXPECT_THAT(log, Not(HasSubstr("Situation 17")));
  EXPECT_THAT(log, Not(HasSubstr("seventeen")));
  EXPECT_THAT(log, HasSubstr(" Queue 0, Situation 1"));
}

// The host's executor holds the first command: the queue is counted and kept meanwhile.
TEST_F(Pipeline, QueueCountsOrderAndReadiness) {
  THeldExecutor executor(host);
  Start(2);
  EXPECT_TRUE(Ready());
  Send(1, Update("first"));
  ASSERT_TRUE(executor.WaitEntered());
  EXPECT_FALSE(Ready()) << "an update in hand is still pending";
  Send(1, Update("second"));
  Send(1, Update("third"));
  EXPECT_FALSE(Ready());
  executor.Release();
  ASSERT_TRUE(WaitRequests(3));
  ASSERT_TRUE(WaitReady());
  std::vector<TCommand> c = Commands();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_THAT(c[0].Send, HasSubstr("name=\"first\""));
  EXPECT_THAT(c[1].Send, HasSubstr("name=\"second\""));
  EXPECT_THAT(c[2].Send, HasSubstr("name=\"third\""));
  Destroy();
  std::string log = ShortLog();
  size_t q0 = log.find(" Queue 0, Situation 1"), q1 = log.find(" Queue 1, Situation 1"),
         q2 = log.find(" Queue 2, Situation 1");
  EXPECT_NE(q0, std::string::npos);
  EXPECT_NE(q1, std::string::npos);
  EXPECT_NE(q2, std::string::npos);
  EXPECT_LT(q0, q1);
  EXPECT_LT(q1, q2);
}

TEST_F(Pipeline, PreviousUpdateTravelsWithTheNext) {
  Start(2);
  // The first declaration is in other letter case and still removed.
  std::string first = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a Situation=\"1\" name=\"first\">\n</a>";
  Send(1, first);
  Send(1, Update("second"));
  ASSERT_TRUE(WaitRequests(2));
  ASSERT_TRUE(WaitReady());
  std::vector<TCommand> c = Commands();
  EXPECT_THAT(c[0].Send, Not(HasSubstr("<Prev>")));
  EXPECT_THAT(c[1].Send, HasSubstr("<Prev>first</Prev>"));
  EXPECT_EQ(TFaults::Get().Count(), 0);
  Destroy();
  // The update as transformed: the previous one is the third line, every line ends CR LF.
  EXPECT_THAT(ShortLog(), HasSubstr(std::string(kDecl) + "\r\n<a Situation=\"1\" name=\"second\">\r\n<PrevXML>\n"
                                    "<a Situation=\"1\" name=\"first\">\n</a></PrevXML>\r\n</a>\r\n"));
}

// Each of these fails every attempt: reported as 101 each time with pauses between the
// attempts, then dropped; the update behind it is delivered, without a previous update.
TEST_F(Pipeline, FailingUpdatesAreRetriedThenDropped) {
  struct {
    const char* name;
    std::string before;  // a good update sent first ("" for none)
    std::string xml;
    bool nullXml;
    const char* message;
  } cases[] = {
      {"malformed", "", std::string(kDecl) + "\r\n<a Situation=\"1\"><\xD0\x91></a>", false, "not well-formed"},
      {"null", "", "", true, "not well-formed"},
      {"one line after a first update", Update("good"), "<a Situation=\"1\" name=\"x\"/>", false,
       "fewer than two lines"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    TFaults::Get().Reset();
    host.ClearCalls();
    std::remove(logName.c_str());
    Start(2);
    size_t before = 0;
    if (!k.before.empty()) {
      Send(1, k.before);
      ASSERT_TRUE(WaitRequests(++before));
    }
    auto t0 = Clock::now();
    if (k.nullXml)
      disp->CustDispUpdate(1, nullptr);
    else
      Send(1, k.xml);
    Send(1, Update("behind"));
    ASSERT_TRUE(WaitRequests(before + 1));
    double waited = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_GE(waited, 1400) << "pauses of 100, 200, 400 and 800 ms between the attempts";
    std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
    ASSERT_EQ(r.size(), 5u);
    for (auto& e : r) {
      EXPECT_EQ(e.Code, 101);
      EXPECT_THAT(e.Message, HasSubstr(k.message));
    }
    std::vector<TCommand> c = Commands();
    ASSERT_EQ(c.size(), before + 1);
    EXPECT_THAT(c.back().Send, HasSubstr("name=\"behind\""));
    EXPECT_THAT(c.back().Send, Not(HasSubstr("<Prev>")));
    ASSERT_TRUE(WaitReady());
    Destroy();
    EXPECT_THAT(ShortLog(), HasSubstr(" Update dropped after 5 attempts, Situation 1: " + r.back().Message));
  }
}

TEST_F(Pipeline, ReportedMessageIsUtf8Unchanged) {
  Start(0);
  Send(1, std::string(kDecl) + "\r\n<a><\xD0\x91\xD0\xBB\xD1\x8E\xD0\xB4\xD0\xBE></a>");
  ASSERT_TRUE(WaitFor([] { return TFaults::Get().Count() >= 1; }));
  EXPECT_THAT(TFaults::Get().Reports()[0].Message, HasSubstr("\xD0\x91\xD0\xBB\xD1\x8E\xD0\xB4\xD0\xBE"));
}

// Every way a situation document can come out empty: the ITV document still goes out, no
// error is reported, and a failing stylesheet logs its message at level 0 on every use.
TEST_F(Pipeline, StylesheetOutcomes) {
  struct {
    int situation;
    const char* logged;  // nullptr: nothing at level 0
  } cases[] = {
      {4, "The stylesheet Mode_4 is not valid XSLT"},
      {5, "The transformation with Mode_5 failed"},
      {6, "The stylesheet Mode_6 is not well-formed XML"},
      {18, nullptr},  // no stylesheet
      {3, nullptr},   // the stylesheet writes no root element for this update
  };
  Start(1);
  for (int round = 0; round < 2; ++round)
    for (auto& k : cases) Send(k.situation, Update("s" + std::to_string(k.situation), "", k.situation));
  ASSERT_TRUE(WaitRequests(2 * std::size(cases)));
  std::vector<TCommand> c = Commands();
  for (size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].Send, "");
    EXPECT_THAT(c[i].Text, StartsWith("<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE><![CDATA[]]></ZQNVIDEO_SEND_TITLE>"));
    EXPECT_THAT(c[i].Itv, HasSubstr("item_name=\"s"));
  }
  EXPECT_EQ(TFaults::Get().Count(), 0);
  Destroy();
  std::string log = ShortLog();
  for (auto& k : cases) {
    if (!k.logged) continue;
    SCOPED_TRACE(k.situation);
    size_t first = log.find(k.logged);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(k.logged, first + 1), std::string::npos) << "logged again on the second use";
  }
  // With an empty situation document only the time stamp is logged at level 1.
  EXPECT_THAT(log, Not(HasSubstr("<Document")));
}

// A result with text outside its element is no title document: that document is empty,
// its stylesheet and the reason are logged at level 0, and the other document still goes.
TEST_F(Pipeline, ResultsWithLooseTextAreRefused) {
  struct {
    const char* name;
    int situation;
    std::string xml;
    bool itvGoes;
  } cases[] = {
      // Applies templates to the children: the note's text lands beside the discount.
      {"text beside the element", 7,
       std::string(kDecl) + "\r\n<a Situation=\"7\" name=\"n7\">\r\n<Note>no onions</Note><Discount sum=\"5\"/>\r\n</a>\r\n", true},
      // A root the stylesheets do not expect: built-in rules write its text.
      {"an unexpected root", 1,
       std::string(kDecl) + "\r\n<A Situation=\"1\" name=\"n1\">\r\n<Note>no onions</Note><Discount sum=\"5\"/>\r\n</A>\r\n", false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    host.ClearCalls();
    std::remove(logName.c_str());
    Start(0);
    Send(k.situation, k.xml);
    ASSERT_TRUE(WaitRequests(1));
    TCommand c = Commands()[0];
    EXPECT_EQ(c.Children, 2);
    EXPECT_EQ(c.Send, "");
    if (k.itvGoes)
      EXPECT_THAT(c.Itv, HasSubstr("<Document item_code=\"7\" item_name=\"n7\""));
    else
      EXPECT_EQ(c.Itv, "");
    Destroy();
    std::string log = ShortLog();
    EXPECT_THAT(log, HasSubstr("The transformation with Mode_" + std::to_string(k.situation) +
                               " produced text outside a root element (\"no onions\")"));
    EXPECT_EQ(log.find("The transformation with ITV_QM produced") == std::string::npos, k.itvGoes);
  }
  EXPECT_EQ(TFaults::Get().Count(), 0);
}

// A dish comment that holds the end of a CDATA section is written into the title document
// as it stands; the command still has its two elements and the host reads the text whole.
TEST_F(Pipeline, CDataEndInADishName) {
  Start(0);
  Send(1, Update("x", "<Dish name=\"a]]&gt;b\" note=\"]]&gt;&lt;/ZQNVIDEO_SEND_TITLE&gt;&lt;X/&gt;\"/>\r\n"));
  ASSERT_TRUE(WaitRequests(1));
  TCommand c = Commands()[0];
  EXPECT_EQ(c.Children, 2);
  EXPECT_THAT(c.Send, HasSubstr("<Dish>a]]&gt;b</Dish><!--]]></ZQNVIDEO_SEND_TITLE><X/>-->"));
  EXPECT_THAT(c.Itv, HasSubstr("<Line>a]]&gt;b</Line>"));
}

// Updates from outside that declare entities never reach a file or the network and never
// hold up the updates behind them.
TEST_F(Pipeline, HostileUpdates) {
  std::string secret = ::testing::TempDir() + "zqn_pipeline_secret.txt";
  { std::ofstream(secret) << "SECRET-CONTENT"; }
  std::string bomb = "<!DOCTYPE a [<!ENTITY x0 \"" + std::string(1000, 'x') + "\">";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY x" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&x" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]>";
  Start(2);
  long rss0 = ResidentKb();
  Send(1, std::string(kDecl) + "\r\n<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret +
              "\">]>\r\n<a Situation=\"1\" name=\"&s;\">&s;</a>\r\n");
  Send(1, std::string(kDecl) + "\r\n" + bomb + "\r\n<a Situation=\"1\" name=\"&x9;\">&x9;</a>\r\n");
  Send(1, Update("after"));
  // Last: a document type that refers to the network. It stands on the first line, so
  // that the root starts the second.
  Send(1, std::string(kDecl) + "<!DOCTYPE a SYSTEM \"http://192.0.2.1/a.dtd\">\r\n<a Situation=\"1\" name=\"net\">\r\n</a>\r\n");
  ASSERT_TRUE(WaitRequests(2));
  ASSERT_TRUE(WaitReady());
  std::vector<TCommand> c = Commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_THAT(c[0].Send, HasSubstr("name=\"after\""));
  EXPECT_THAT(c[1].Send, HasSubstr("name=\"net\""));
  for (auto& k : c) EXPECT_THAT(k.Send + k.Itv, Not(HasSubstr("SECRET")));
  std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
  ASSERT_EQ(r.size(), 10u);
  for (auto& e : r) EXPECT_THAT(e.Message, HasSubstr("entit"));
  EXPECT_LT(ResidentKb() - rss0, 50 * 1024) << "the entity bomb grew memory";
  Destroy();
  EXPECT_THAT(ShortLog(), Not(HasSubstr("SECRET")));
  std::remove(secret.c_str());
}

TEST_F(Pipeline, ErrorLibraryAsksToRaise) {
  TFaults::Get().AskRaise(1);
  Start(0);
  Send(1, "<a>");
  Send(1, Update("behind"));
  ASSERT_TRUE(WaitRequests(1));
  EXPECT_THAT(Commands()[0].Send, HasSubstr("name=\"behind\""));
  EXPECT_EQ(TFaults::Get().Count(), 5);
  Destroy();
  std::string log = ShortLog();
  EXPECT_THAT(log, HasSubstr(" Error report failed: "));
  EXPECT_THAT(log, HasSubstr(" Update dropped after 5 attempts"));
}

TEST_F(Pipeline, DestroyWhileIdle) {
  Start(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread is in its idle wait
  auto t0 = Clock::now();
  Destroy();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  EXPECT_LT(ms, 1000);
  std::string log = ShortLog();
  size_t a = log.find("> Destroy"), b = log.find("while not Sender.WasTerminated do"), d = log.find("Sender.Free()"),
         e = log.find("< Destroy");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, d);
  EXPECT_LT(d, e);
}

// Four host threads each hold a reference and send a burst; the last one to let go
// destroys the object while the sender thread is still working through the burst.
TEST_F(Pipeline, DestroyDuringABurst) {
  Start(2);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    disp->_AddRef();
    senders.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) Send(1 + (i % 2) * 2, Update("t" + std::to_string(t), "", 1));
      disp->_Release();
    });
  }
  auto t0 = Clock::now();
  Destroy();  // the fixture's references; the threads' keep the object alive
  for (auto& s : senders) s.join();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  EXPECT_LT(ms, 5000);
  std::string log = ShortLog();
  EXPECT_THAT(log, HasSubstr(" Queue 0, Situation 1"));
  EXPECT_THAT(log, HasSubstr("< Destroy"));
}

// The positions of the four shutdown lines in the log, in their order; npos for a missing one.
std::vector<size_t> ShutdownLines(const std::string& log) {
  std::vector<size_t> r;
  size_t from = 0;
  for (const char* line : {"> Destroy", "while not Sender.WasTerminated do", "Sender.Free()", "< Destroy"}) {
    size_t at = from == std::string::npos ? from : log.find(line, from);
    r.push_back(at);
    from = at;
  }
  return r;
}

// The host lets go of its last reference from inside its executor, on the sender thread:
// the release returns at once, and the thread finishes the teardown once back.
TEST_F(Pipeline, ReleaseFromInsideTheCommand) {
  Start(0);
  iQX5CustDispInterface* d = disp;
  iQX5CommonInterface2* c2 = common2;
  iQX5ClientInterface* cl = client;
  client = nullptr;  // the executor holds the references now
  std::atomic<int> releases{0};
  std::atomic<bool> queued{false}, returned{false};
  host.OnRequest = [&] {
    if (releases++ > 0) return;
    while (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d->_Release();
    c2->_Release();
    cl->_Release();
    returned = true;
  };
  Send(1, Update("first"));
  Send(1, Update("queued behind"));  // dropped with the object
  queued = true;
  ASSERT_TRUE(WaitFor([&] { return returned.load(); })) << "the release from inside the command never came back";
  ASSERT_TRUE(WaitFor([&] { return ShortLog().find("< Destroy") != std::string::npos; }));
  std::vector<size_t> lines = ShutdownLines(ShortLog());
  for (size_t at : lines) EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(host.Requests().size(), 1u);
  EXPECT_EQ(releases.load(), 1);
}

// A release from another host thread while the executor runs the command waits for it.
TEST_F(Pipeline, ReleaseFromAnotherThreadWaitsForTheCommand) {
  THeldExecutor executor(host);
  Start(0);
  Send(1, Update("held"));
  ASSERT_TRUE(executor.WaitEntered());
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    Destroy();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load()) << "the release did not wait for the command in hand";
  executor.Release();
  releaser.join();
  EXPECT_EQ(host.Requests().size(), 1u);
  for (size_t at : ShutdownLines(ShortLog())) EXPECT_NE(at, std::string::npos);
}

// Without an XML executor nothing can be sent: said once per object, at level 0.
TEST_F(Pipeline, NoExecutorIsLoggedOnce) {
  host.OfferXMLRPC = false;
  Start(0);
  for (int i = 0; i < 3; ++i) Send(1, Update("u" + std::to_string(i)));
  ASSERT_TRUE(WaitReady());
  Destroy();
  const std::string line = " No title was sent: the host offers no XML executor";
  std::string log = ShortLog();
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  EXPECT_TRUE(host.Requests().empty());
}

// The text without white space between a tag's end and the next tag (indentation is the
// writer's choice).
std::string WithoutIndent(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '>') {
      size_t j = i + 1;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\n' || s[j] == '\r' || s[j] == '\t')) ++j;
      if (j < s.size() && s[j] == '<') {
        r += '>';
        i = j - 1;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// The fixtures of a folder of the stylesheet tests: names without ".xml", each with its
// ".expected.xml".
std::vector<std::string> FixtureNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::string n = f.path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0 && n.find(".expected.") == std::string::npos)
      names.push_back(n.substr(0, n.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A title document as the stylesheet tests expect it: without the version attribute, with
// LF line ends and no indentation.
std::string AsExpected(std::string doc) {
  const std::string version = " title_dll_version=\"153\"";
  for (size_t p; (p = doc.find("\r\n")) != std::string::npos;) doc.erase(p, 1);
  size_t v = doc.find(version);
  if (v != std::string::npos) doc.erase(v, version.size());
  return WithoutIndent(doc);
}

// The plug-in of the build: its own stylesheets, COMMON spliced in, found by the names the
// sender thread asks for. Each fixture goes as the first update of a fresh object, so that
// no previous update joins it.
class RealStylesheets : public Pipeline {
 protected:
  TPlugin& Plugin() override { return TPlugin::Real(); }
  TCommand SendFresh(int situation, const std::string& xml) {
    host.ClearCalls();
    Start(0);
    Send(situation, xml);
    TCommand c;
    if (WaitRequests(1)) c = Commands()[0];
    Destroy();
    return c;
  }
};

// The situation code is the number the fixture's name starts with.
TEST_F(RealStylesheets, SituationFixturesGiveTheExpectedDocuments) {
  const std::string dir = std::string(ZQN_TEST_DATA) + "/stylesheets/situations/";
  std::vector<std::string> names = FixtureNames(dir);
  ASSERT_FALSE(names.empty());
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TCommand c = SendFresh(std::atoi(n.c_str()), ReadAll(dir + n + ".xml"));
    EXPECT_EQ(AsExpected(c.Send), WithoutIndent(ReadAll(dir + n + ".expected.xml")));
    EXPECT_THAT(c.Itv, StartsWith(std::string(kDecl) + "\r\n<"));
  }
  EXPECT_EQ(TFaults::Get().Count(), 0);
}

TEST_F(RealStylesheets, ItvFixturesGiveTheExpectedDocuments) {
  const std::string dir = std::string(ZQN_TEST_DATA) + "/stylesheets/itv/";
  std::vector<std::string> names = FixtureNames(dir);
  ASSERT_FALSE(names.empty());
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TCommand c = SendFresh(18, ReadAll(dir + n + ".xml"));  // 18: no situation document
    EXPECT_EQ(AsExpected(c.Itv), WithoutIndent(ReadAll(dir + n + ".expected.xml")));
  }
  EXPECT_EQ(TFaults::Get().Count(), 0);
}

// The recorded session, its declarations worded as other hosts word them: every update is
// delivered, with the documents of the session as recorded.
TEST_F(RealStylesheets, EveryDeclarationWordingDeliversTheSession) {
  const std::string dir = std::string(ZQN_TEST_DATA) + "/../../samples/";
  std::vector<std::string> names = FixtureNames(dir);
  ASSERT_GT(names.size(), 10u);
  std::vector<std::string> updates;
  for (const std::string& n : names) {
    std::string text = ReadAll(dir + n + ".xml");
    ASSERT_EQ(text.compare(0, std::strlen(kDecl), kDecl), 0) << n;
    updates.push_back(text.substr(std::strlen(kDecl)));
  }
  auto session = [&](const std::string& declaration) {
    host.ClearCalls();
    Start(0);
    for (size_t i = 0; i < names.size(); ++i) Send(std::atoi(names[i].c_str()), declaration + updates[i]);
    EXPECT_TRUE(WaitReady());
    std::vector<TCommand> c = Commands();
    Destroy();
    return c;
  };
  std::vector<TCommand> recorded = session(kDecl);
  ASSERT_FALSE(recorded.empty());
  for (const char* declaration : {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>",
                                  "<?xml version='1.0' encoding='UTF-8'?>",
                                  "<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(declaration);
    std::vector<TCommand> c = session(declaration);
    ASSERT_EQ(c.size(), recorded.size());
    for (size_t i = 0; i < c.size(); ++i) {
      EXPECT_EQ(c[i].Send, recorded[i].Send) << i;
      EXPECT_EQ(c[i].Itv, recorded[i].Itv) << i;
    }
  }
  EXPECT_EQ(TFaults::Get().Count(), 0);
}

class NoErrorLibrary : public Pipeline {
 protected:
  bool IsNoErrorLibraryTest() const override { return true; }
};

TEST_F(NoErrorLibrary, TitlesStillDelivered) {
  Start(0);
  Send(1, "<a>");
  Send(1, Update("behind"));
  ASSERT_TRUE(WaitRequests(1));
  EXPECT_THAT(Commands()[0].Send, HasSubstr("name=\"behind\""));
  Destroy();
  std::string log = ShortLog();
  // Each failed report keeps the error it was to report, and says the load error in words.
  const std::string line = " Error report failed: Library faults32.DLL not loaded. Windows error ";
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string report = log.substr(at, log.find('\n', at) - at);
  EXPECT_THAT(report, HasSubstr(": the library was not found. Error 101 not recorded: "));
  EXPECT_THAT(report, HasSubstr("not well-formed"));
  EXPECT_THAT(log, HasSubstr(" Update dropped after 5 attempts"));
}

// The floating-point words of a host built by a Pascal-family compiler differ from the
// library's; these differ in their rounding only, so that nothing traps in the test.
platform::TFloatState HostWords() {
  platform::TFloatState s;
  s.X87ControlWord = platform::GetFloatState().X87ControlWord ? 0x0F7F : 0;
  s.Mxcsr = 0x7F80;
  return s;
}

bool SameWords(const platform::TFloatState& a, const platform::TFloatState& b) {
  return a.X87ControlWord == b.X87ControlWord && a.Mxcsr == b.Mxcsr;
}

// The host's thread runs with the host's words for the length of the test.
class HostWordsPipeline : public Pipeline {
 protected:
  platform::TFloatState own;
  std::mutex seenLock;
  std::vector<std::string> wrong;  // the host's operations that ran under other words
  void SetUp() override {
    Pipeline::SetUp();
    own = platform::GetFloatState();
    platform::SetFloatState(HostWords());
  }
  void TearDown() override {
    Pipeline::TearDown();
    platform::SetFloatState(own);
  }
  void Check(const char* op) {
    platform::TFloatState s = platform::GetFloatState();
    if (SameWords(s, HostWords())) return;
    std::lock_guard<std::mutex> l(seenLock);
    wrong.push_back(std::string(op) + " " + std::to_string(s.X87ControlWord) + "/" + std::to_string(s.Mxcsr));
  }
};

// Every call into the host, from the host's thread or from the sender thread, runs under
// the host's words; the host gets its own words back from every call into the library.
TEST_F(HostWordsPipeline, CallsOutRunUnderTheHostsWords) {
  host.OnCall = [this](const char* op) { Check(op); };
  host.OnRequest = [this] { Check("CallQX5XMLRPCString"); };
  Start(2);
  EXPECT_TRUE(SameWords(platform::GetFloatState(), HostWords()));
  Send(1, Update("Order 1"));
  ASSERT_TRUE(WaitRequests(1));
  ASSERT_TRUE(WaitReady());
  Destroy();
  EXPECT_TRUE(SameWords(platform::GetFloatState(), HostWords()));
  EXPECT_GT(host.CallCount("GetIntSysParameter"), 0);
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

#if defined(_WIN32)

constexpr DWORD kPascalException = 0x0EEDFADE;

// A host exception as the host's code raises one: its runtime's, or an access violation.
[[noreturn]] void RaiseInHost(bool accessViolation) {
  if (accessViolation) {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  }
  ::RaiseException(kPascalException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
}

// The host's XML executor raises on its first two commands, then answers: the sender
// thread reports the first as error 101 naming the code (the second belongs to the same
// outage), offers the command again, and it is delivered; the process lives, and the
// executor ran under the host's words.
TEST_F(HostWordsPipeline, ExceptionOfTheHostsExecutorIsAFailedSend) {
  struct {
    const char* name;
    bool accessViolation;
    const char* code;
  } cases[] = {{"the host runtime's exception", false, "0x0EEDFADE"}, {"an access violation", true, "0xC0000005"}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    TFaults::Get().Reset();
    host.ClearCalls();
    std::atomic<int> requests{0};
    host.OnRequest = [&] {
      Check("CallQX5XMLRPCString");
      if (++requests <= 2) RaiseInHost(k.accessViolation);
    };
    Start(0);
    Send(1, Update("Order 1"));
    ASSERT_TRUE(WaitFor([&] { return requests.load() >= 3; }));
    ASSERT_TRUE(WaitReady());
    std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Code, 101);
    EXPECT_THAT(r[0].Message, HasSubstr(k.code));
    EXPECT_THAT(Commands().back().Send, HasSubstr("name=\"Order 1\""));
    Destroy();
  }
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

// The host's callback raises at one call of those GetQX5ClientInterface makes into it, a
// different one each run, and the host catches the exception in a frame of its own: its
// code ran under its own words and it goes on with them; nothing of the library is left
// half made or locked, so the next request gives a working object.
TEST_F(HostWordsPipeline, ExceptionOfTheHostsCallbackGoesBackToTheHost) {
  struct TRequest {
    TPlugin* plugin;
    testhost::TTestHost* host;
    iQX5ClientInterface** client;
    int32_t result;
    static void Run(void* p) {
      TRequest* q = static_cast<TRequest*>(p);
      int32_t version = 25;
      q->result = q->plugin->GetClient(&version, q->host, 7, q->client);
    }
  };
  host.StrOwnParams[0] = logName;
  host.IntOwnParams[1] = 0;
  // How many calls a request makes into the host.
  int calls = 0;
  host.OnCall = [&](const char*) { ++calls; };
  {
    iQX5ClientInterface* c = nullptr;
    TRequest q{&Plugin(), &host, &c, -1};
    TRequest::Run(&q);
    ASSERT_EQ(q.result, 0);
    c->_Release();
    Plugin().DoneDll();
  }
  ASSERT_GE(calls, 10);
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("raised at call " + std::to_string(at));
    int n = 0;
    std::string raisedIn;
    host.OnCall = [&](const char* op) {
      Check(op);
      if (++n == at) {
        raisedIn = op;
        RaiseInHost(false);
      }
    };
    iQX5ClientInterface* c = nullptr;
    TRequest q{&Plugin(), &host, &c, -1};
    platform::TForeignException caught;
    const bool returned = platform::CallGuarded(&TRequest::Run, &q, &caught);
    SCOPED_TRACE("in " + raisedIn);
    EXPECT_TRUE(SameWords(platform::GetFloatState(), HostWords()));
    if (returned) {
      // A raise in a last release may stay with the library when there is nothing left
      // to give it back to; the request then answers as usual.
      EXPECT_EQ(q.result, 0);
      if (c) c->_Release();
    } else {
      EXPECT_EQ(caught.Code, kPascalException);
    }
    host.OnCall = [this](const char* op) { Check(op); };
    Start(0);
    Send(1, Update("after " + std::to_string(at)));
    ASSERT_TRUE(WaitFor([&] {
      std::vector<testhost::TXMLRequest> r = host.Requests();
      return !r.empty() && r.back().Bytes.find("after " + std::to_string(at)) != std::string::npos;
    }));
    Destroy();
    Plugin().DoneDll();
  }
  EXPECT_THAT(wrong, ::testing::IsEmpty());
}

#endif

}  // namespace
