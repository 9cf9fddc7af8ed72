// The host tool against a stand-in plug-in: its usage errors, the plug-ins it cannot
// use, update files it cannot read, the time limit, and the report of a replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <filesystem>

#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
using ::testing::HasSubstr;

namespace {

const std::string kData = std::string(ZQN_TEST_DATA) + "/qx5host";
const std::string kEcho = kData + "/echo";

std::vector<std::string> WithPlugin(std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", QX5HOST_FAKE_PLUGIN});
  return args;
}

TEST(HostToolUsage, BadUsageGivesStatus2AndTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no update files or folders given"},
      {{"--bogus", kEcho}, "unknown option --bogus"},
      {{kEcho, "--plugin"}, "option --plugin needs a value"},
      {{"--timeout", "soon", kEcho}, "--timeout needs seconds"},
      {{"--sys", "=1", kEcho}, "--sys needs NAME=VALUE"},
      {{"--log-level", "high", kEcho}, "--log-level needs a number"},
      {{"--number", "1x", kEcho}, "--number needs a number"},
      {{"--format", "html", kEcho}, "--format is summary or xml"},
  };
  for (const Case& c : cases) {
    TRun r = RunTool(c.args);
    EXPECT_EQ(r.Status, 2) << c.message;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
    EXPECT_THAT(r.Err, HasSubstr("usage: qx5host"));
    EXPECT_EQ(r.Out, "");
  }
  TRun help = RunTool({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_THAT(help.Out, HasSubstr("--timeout S"));
}

TEST(HostToolPlugin, APluginThatCannotBeUsedGivesStatus3WithTheReason) {
  struct Case {
    std::string plugin, mode, message;
  } cases[] = {
      {"/nonexistent/ZQNVidT.so", "", "cannot load the plug-in /nonexistent/ZQNVidT.so"},
      {QX5HOST_NOT_PLUGIN, "", "it has no export INITDLL"},
      {QX5HOST_FAKE_PLUGIN, "refuse-init", "refused INITDLL for an interface library (code 114)"},
      {QX5HOST_FAKE_PLUGIN, "refuse-intf", "refused the client interface (code 8, Initialization error)"},
  };
  for (const Case& c : cases) {
    TRun r = RunTool({"--plugin", c.plugin, kEcho}, c.mode.empty() ? "" : "QX5FAKE_MODE=" + c.mode);
    EXPECT_EQ(r.Status, 3) << c.message << "\n" << r.Err;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
    EXPECT_EQ(r.Out, "");
  }
}

TEST(HostToolUpdates, AnUpdateThatCannotBeReadIsNamedAndTheOthersAreStillSent) {
  const std::string missing = kData + "/no-such-update.xml";
  const std::string noSituation = kData + "/bad/nosituation.xml";
  TRun r = RunTool(WithPlugin({missing, kEcho + "/001-21-login.xml", noSituation}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr(missing + ": cannot read the update: no such file; nothing is sent for it"));
  EXPECT_THAT(r.Err, HasSubstr(noSituation + ": no situation code"));
  EXPECT_THAT(r.Err, HasSubstr("1 updates fed, 1 commands received"));
  ASSERT_EQ(Lines(r.Out).size(), 1u) << r.Out;
  EXPECT_THAT(r.Out, HasSubstr("001-21-login.xml"));
}

TEST(HostToolUpdates, AWaitThatRunsOutGivesStatus4) {
  TRun r = RunTool(WithPlugin({"--timeout", "0.3", kEcho}), "QX5FAKE_MODE=never-ready");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("timed out after 0.3"));
  EXPECT_THAT(r.Err, HasSubstr("4 updates fed, 0 commands received"));
}

TEST(HostToolUpdates, AnUpdateThePluginDropsIsReportedUndelivered) {
  TRun r = RunTool(WithPlugin({kEcho + "/001-21-login.xml", kData + "/echo-dropped.xml", kEcho + "/capture.xml"}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_THAT(lines[0], HasSubstr("Echo"));
  EXPECT_THAT(lines[1], HasSubstr("17  (not delivered)"));
  EXPECT_THAT(lines[1], HasSubstr("echo-dropped.xml"));
  EXPECT_THAT(lines[2], HasSubstr("capture.xml"));
  EXPECT_THAT(r.Err, HasSubstr("some updates were not delivered"));
}

TEST(HostToolReplay, SummaryOrderSituationsAndParametersReachThePlugin) {
  const std::string out = TempDir() + "/qx5host_test_out_" + std::to_string(::getpid());
  fs::remove_all(out);
  TRun r = RunTool(WithPlugin({"--test-mode", "--log", "/var/log/title.log", "--log-level", "2", "--sys", "Extra=42",
                               "--out", out, kEcho}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("\"Fake plug-in\", version 7"));
  EXPECT_THAT(r.Err, HasSubstr("4 updates fed, 4 commands received"));
  EXPECT_THAT(r.Err, ::testing::Not(HasSubstr("warning")));
  // File-name order; the situation from the name, else from the root element.
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("  1   21  Echo +Table=\"T 21\" +lines  0  itv Document +001-21-login.xml"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("  2   12  Echo +Table=\"T 12\" +lines  0  itv Document +002-12-open.xml"));
  EXPECT_THAT(lines[2], ::testing::MatchesRegex("  3    3  Echo +Table=\"T 3\" +lines  0  itv Document +004-3-utf16.xml"));
  EXPECT_THAT(lines[3], ::testing::MatchesRegex("  4    5  Echo +Table=\"T 5\" +lines  2  itv Document +capture.xml"));

  // The files of each command, named after the update.
  for (const char* stem : {"001-21", "002-12", "004-3", "capture-5"}) {
    for (const char* kind : {".cmd.xml", ".send.xml", ".itv.xml"})
      EXPECT_TRUE(fs::is_regular_file(out + "/" + stem + kind)) << stem << kind;
  }
  const std::string send = ReadAll(out + "/002-12.send.xml");
  EXPECT_THAT(send, HasSubstr("Log=\"/var/log/title.log\" Level=\"1/2\" Extra=\"42\""));
  // The text reached the plug-in as UTF-16, one unit per character: the UTF-8 file has
  // an en dash (three bytes), the UTF-16 file a byte-order mark and two bytes a unit.
  EXPECT_THAT(send, HasSubstr("Chars=\"" + std::to_string(fs::file_size(kEcho + "/002-12-open.xml") - 2) + "\""));
  EXPECT_THAT(ReadAll(out + "/004-3.send.xml"),
              HasSubstr("Chars=\"" + std::to_string((fs::file_size(kEcho + "/004-3-utf16.xml") - 2) / 2) + "\""));
  EXPECT_THAT(ReadAll(out + "/001-21.cmd.xml"),
              ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query><QX5CMD CMD=\"XmlTransport\">"));
  EXPECT_EQ(ReadAll(out + "/001-21.itv.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Document guid=\"{E1}\"/>\r\n");
  fs::remove_all(out);
}

TEST(HostToolReplay, XmlFormatPrintsOneWellFormedDocument) {
  TRun r = RunTool(WithPlugin({"--format", "xml", kEcho + "/001-21-login.xml", kData + "/echo-dropped.xml"}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  xmlDocPtr doc = xmlReadMemory(r.Out.data(), static_cast<int>(r.Out.size()), "out.xml", nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << r.Out;
  xmlFreeDoc(doc);
  EXPECT_THAT(r.Out, HasSubstr("<Update Seq=\"1\" Situation=\"21\" File=\"001-21-login.xml\">\n<SituationDocument>\n"
                               "<Echo Situation=\"21\""));
  EXPECT_THAT(r.Out, HasSubstr("<ITVDocument>\n<Document guid=\"{E1}\"/>\n</ITVDocument>"));
  EXPECT_THAT(r.Out, HasSubstr("<Update Seq=\"2\" Situation=\"17\" File=\"echo-dropped.xml\" Delivered=\"0\"/>"));
}

}  // namespace
