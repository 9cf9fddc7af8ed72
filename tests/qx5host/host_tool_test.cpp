// The host tool against a stand-in plug-in: its command line, the plug-ins it cannot
// use, update files it cannot read or that are wrong, the time limit, attribution of the
// commands to updates, the output folder and the report of a replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kData = std::string(ZQN_TEST_DATA) + "/qx5host";
const std::string kEcho = kData + "/echo";

std::vector<std::string> WithPlugin(std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", QX5HOST_FAKE_PLUGIN});
  return args;
}

TEST(HostToolUsage, BadUsageIsOneLineAndAPointerToTheHelp) {
  const std::string empty = NewTempFolder("empty");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no update files or folders given"},
      {{"--bogus", kEcho}, "unknown option --bogus"},
      {{kEcho, "--plugin"}, "option --plugin needs a value"},
      {{"--timeout", "soon", kEcho}, "--timeout needs seconds"},
      {{"--timeout=soon", kEcho}, "--timeout needs seconds"},
      {{"--burst=yes", kEcho}, "option --burst takes no value"},
      {{"--sys", "=1", kEcho}, "--sys needs NAME=VALUE"},
      {{"--log-level", "high", kEcho}, "--log-level is one of the levels the plug-in knows, 0, 1, 2 or 256, not 'high'"},
      {{"--log-level", "7", kEcho}, "not '7'"},
      {{"--log-level=-1", kEcho}, "not '-1'"},
      {{"--number", "1x", kEcho}, "--number needs a number"},
      {{"--format", "html", kEcho}, "--format is summary or xml"},
      {{empty}, "holds no update files (*.xml)"},
      {{"--force", kEcho}, "--force goes with --out DIR"},
      {{"--from-log", kData + "/no-such.log"}, "cannot read the title log"},
  };
  for (const Case& c : cases) {
    TRun r = RunTool(WithPlugin(c.args));
    EXPECT_EQ(r.Status, 2) << c.message;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
    EXPECT_EQ(Lines(r.Err).size(), 2u) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr("Try 'qx5host --help'"));
    EXPECT_EQ(r.Out, "");
  }
  TRun help = RunTool({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_THAT(help.Out, HasSubstr("--timeout S"));
  fs::remove_all(empty);
}

TEST(HostToolUsage, VersionInlineValuesAndTheEndOfOptions) {
  TRun v = RunTool({"--plugin=" + std::string(QX5HOST_FAKE_PLUGIN), "--version"});
  EXPECT_EQ(v.Status, 0) << v.Err;
  EXPECT_THAT(v.Out, MatchesPattern("qx5host [0-9.]+\nplug-in .*: \"Fake plug-in\", version 7\n"));
  // After "--" a name that begins with a dash is an update file.
  TRun r = RunTool(WithPlugin({"--timeout=5", "--", "-no-such.xml", kEcho + "/001-21-login.xml"}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("-no-such.xml: cannot read the update: no such file"));
  EXPECT_THAT(r.Err, HasSubstr("1 update fed, 1 command received"));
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
  // The run's own folder under the temporary folder goes again when the run ends early.
  const std::string temp = NewTempFolder("temp");
  const std::string tempEnv = "TMPDIR=" + temp + " TMP=" + temp + " TEMP=" + temp;
  for (const Case& c : cases) {
    TRun r = RunTool({"--plugin", c.plugin, kEcho}, tempEnv + (c.mode.empty() ? "" : " QX5FAKE_MODE=" + c.mode));
    EXPECT_EQ(r.Status, 3) << c.message << "\n" << r.Err;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(fs::is_empty(temp)) << c.message;
  }
  fs::remove_all(temp);
}

TEST(HostToolUpdates, AnUpdateThatCannotBeReadIsNamedAndTheOthersAreStillSent) {
  const std::string missing = kData + "/no-such-update.xml";
  const std::string noSituation = kData + "/bad/nosituation.xml";
  TRun r = RunTool(WithPlugin({missing, kEcho + "/001-21-login.xml", noSituation}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr(missing + ": cannot read the update: no such file; nothing is sent for it"));
  EXPECT_THAT(r.Err, HasSubstr(noSituation + ": no situation code"));
  EXPECT_THAT(r.Err, HasSubstr("1 update fed, 1 command received"));
  ASSERT_EQ(Lines(r.Out).size(), 1u) << r.Out;
  EXPECT_THAT(r.Out, HasSubstr("001-21-login.xml"));
}

// The findings of --check, each on the file it concerns; a replay warns of the same and
// sends the files unchanged.
TEST(HostToolUpdates, CheckReportsWhatTheUpdatesGetWrongWithoutSending) {
  const std::string dir = kData + "/check";
  TRun r = RunTool(WithPlugin({"--check", dir}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  const std::vector<std::string> expected = {
      "001-3-one-line.xml: the root element's start tag is not on line 2",
      "002-3-no-declaration.xml: the XML declaration is not on line 1",
      "003-3-declared-1252.xml: the declaration names encoding \"windows-1252\", but the file is UTF-8",
      "004-3-empty.xml: the file is empty",
      "006-3-again.xml: the same guid {C5} and situation 3 as the update before it, 005-3-first.xml",
      "007-3-bom.xml: the declaration names encoding \"utf-16\", but the file is UTF-8 (by its byte-order mark)",
      "009-3-cut-off.xml: the text ends before the root element does (cut off?): line 5: Premature end of data",
      "010-3-utf16-no-bom.xml: the file is UTF-16LE without a byte-order mark",
      "011-3-doctype.xml: the root element's start tag is not on line 2",
      "011-3-doctype.xml: the text holds a document type declaration",
  };
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), expected.size()) << r.Out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_THAT(lines[i], ::testing::StartsWith(expected[i]));
  EXPECT_THAT(r.Err, HasSubstr("11 updates checked, 10 findings"));
  EXPECT_THAT(r.Err, Not(HasSubstr("plug-in")));  // nothing was loaded

  TRun replay = RunTool(WithPlugin({dir + "/001-3-one-line.xml", dir + "/008-3-good.xml"}));
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  EXPECT_THAT(replay.Err, HasSubstr("warning: 001-3-one-line.xml: the root element's start tag is not on line 2"));
  EXPECT_THAT(replay.Err, HasSubstr("it is sent as it is"));
  EXPECT_THAT(replay.Err, HasSubstr("2 updates fed, 2 commands received"));
}

TEST(HostToolUpdates, AWaitThatRunsOutGivesStatus4AndStopsFeeding) {
  TRun r = RunTool(WithPlugin({"--timeout", "0.3", kEcho}), "QX5FAKE_MODE=never-ready");
  EXPECT_EQ(r.Status, 4) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("timed out after 0.3"));
  EXPECT_THAT(r.Err, HasSubstr("1 update fed, 0 commands received"));
  EXPECT_THAT(r.Out, HasSubstr("(not delivered: the wait ran out)"));
}

// Commands belong to the update that was in the plug-in when they came, whatever the
// guids say: a dropped update in the middle does not shift the ones after it.
TEST(HostToolUpdates, EachUpdateGetsTheCommandsThatCameWhileItWasQueued) {
  const std::string dir = kData + "/noguid";
  TRun r = RunTool(WithPlugin({dir}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_THAT(lines[0], MatchesPattern("  1   21  +Echo +Table=\"T 21\" .* 001-21-login.xml"));
  EXPECT_THAT(lines[1], MatchesPattern("  2   17  +\\(dropped: the plug-in ignores situation 17\\) +002-17-hidden.xml"));
  EXPECT_THAT(lines[2], MatchesPattern("  3    5  +Echo +Table=\"T 5\" .* 003-5-close.xml"));

  // All at once, the commands are listed as they came; without guids no pairing is certain.
  TRun burst = RunTool(WithPlugin({"--burst", dir}));
  lines = Lines(burst.Out);
  ASSERT_EQ(lines.size(), 2u) << burst.Out;
  EXPECT_THAT(lines[0], MatchesPattern("  \\?    \\?  +Echo +Table=\"T 21\" .*not certain.*"));
  EXPECT_THAT(burst.Err, HasSubstr("3 updates not paired with a command for certain"));
  // With unique guids each command finds its update.
  TRun paired = RunTool(WithPlugin({"--burst", kEcho + "/001-21-login.xml", kData + "/echo-dropped.xml", kEcho + "/capture.xml"}));
  EXPECT_EQ(paired.Status, 5) << paired.Err;
  lines = Lines(paired.Out);
  ASSERT_EQ(lines.size(), 3u) << paired.Out;
  EXPECT_THAT(lines[0], HasSubstr("001-21-login.xml"));
  EXPECT_THAT(lines[1], HasSubstr("capture.xml"));
  EXPECT_THAT(lines[2], HasSubstr("(dropped: the plug-in ignores situation 17)"));
}

TEST(HostToolUpdates, AnInterruptedReplayKeepsWhatWasDone) {
  TRun r = InterruptTool({"--plugin", QX5HOST_FAKE_PLUGIN, kEcho}, "QX5FAKE_MODE=stall-after-2", 2);
  if (r.Status == zqn::testprobe::kNotInterruptible) GTEST_SKIP() << "Ctrl-C cannot reach a child of this test here";
  EXPECT_EQ(r.Status, 130) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 2u) << r.Out;
  EXPECT_THAT(lines[0], HasSubstr("001-21-login.xml"));
  EXPECT_THAT(lines[1], HasSubstr("002-12-open.xml"));
  EXPECT_THAT(r.Err, HasSubstr("interrupted: 3 updates of 4 fed"));
  EXPECT_THAT(r.Err, HasSubstr("3 updates fed, 2 commands received"));
}

TEST(HostToolReplay, SummaryOrderSituationsAndParametersReachThePlugin) {
  const std::string out = NewTempFolder("out") + "/titles";
  TRun r = RunTool(WithPlugin({"--test-mode", "--log", "/var/log/title.log", "--log-level", "2", "--sys", "Extra=42",
                               "--out", out, "--raw", kEcho}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("\"Fake plug-in\", version 7"));
  EXPECT_THAT(r.Err, HasSubstr("4 updates fed, 4 commands received"));
  EXPECT_THAT(r.Err, Not(HasSubstr("warning")));
  // File-name order; the situation from the name, else from the root element.
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  EXPECT_THAT(lines[0], MatchesPattern("  1   21  +Echo +Table=\"T 21\" +lines  0  itv Document +001-21-login.xml"));
  EXPECT_THAT(lines[1], MatchesPattern("  2   12  +Echo +Table=\"T 12\" +lines  0  itv Document +002-12-open.xml"));
  EXPECT_THAT(lines[2], MatchesPattern("  3    3  +Echo +Table=\"T 3\" +lines  0  itv Document +004-3-utf16.xml"));
  EXPECT_THAT(lines[3], MatchesPattern("  4    5  +Echo +Table=\"T 5\" +lines  2  itv Document +capture.xml"));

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
  // --raw keeps the bytes as sent.
  EXPECT_EQ(ReadAll(out + "/001-21.itv.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Document guid=\"{E1}\"/>\r\n");
  fs::remove_all(fs::path(out).parent_path());
}

// An output folder of an earlier replay is not mixed with a new one: refused, or with
// --force cleared of the tool's own files only; documents are indented.
TEST(HostToolReplay, AnOutputFolderHoldsOneReplayOnly) {
  const std::string out = NewTempFolder("again");
  { std::ofstream(out + "/notes.txt") << "mine"; }
  TRun first = RunTool(WithPlugin({"--out", out, kEcho}));
  ASSERT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(ReadAll(out + "/001-21.send.xml").find("\r"), std::string::npos);
  EXPECT_THAT(ReadAll(out + "/001-21.send.xml"), HasSubstr(">\n  <CheckLines/>\n</Echo>"));

  TRun refused = RunTool(WithPlugin({"--out", out, kEcho + "/001-21-login.xml"}));
  EXPECT_EQ(refused.Status, 2);
  EXPECT_THAT(refused.Err, HasSubstr("holds 13 files of an earlier replay"));
  EXPECT_THAT(refused.Err, HasSubstr("--force"));

  TRun forced = RunTool(WithPlugin({"--out", out, "--force", kEcho + "/001-21-login.xml"}));
  ASSERT_EQ(forced.Status, 0) << forced.Err;
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre("001-21.cmd.xml", "001-21.itv.xml", "001-21.send.xml", "index.tsv", "notes.txt"));
  EXPECT_EQ(ReadAll(out + "/index.tsv"),
            "update\tsituation\tfile\tdelivered\tdocuments\ttime\n"
            "1\t21\t001-21-login.xml\tyes\tsend=001-21.send.xml itv=001-21.itv.xml\t\n");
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
  EXPECT_THAT(r.Out, HasSubstr("<Update Seq=\"2\" Situation=\"17\" File=\"echo-dropped.xml\" Delivered=\"0\" "
                               "Reason=\"dropped: the plug-in ignores situation 17\"/>"));
}

// Names are padded by the columns they take on a terminal, not by their bytes: the
// verdicts of a comparison start in one column whatever the names hold.
TEST(HostToolReplay, ColumnsArePaddedByDisplayWidth) {
  const std::string out = NewTempFolder("wide");
  ASSERT_EQ(RunTool(WithPlugin({"--out", out, kData + "/wide"})).Status, 0);
  TRun r = RunTool(WithPlugin({"--compare", out, kData + "/wide"}));
  EXPECT_EQ(r.Status, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 3u) << r.Out;
  // Column 37 for all: 1 byte more for "é" (2 bytes, 1 column), 2 more for "咖啡" (6, 4).
  const struct {
    const char* name;
    size_t at;
  } expected[] = {{"001-21-café.xml", 38}, {"002-21-cafe.xml", 37}, {"003-21-咖啡.xml", 39}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string& l = lines[lines.size() - 3 + i];
    EXPECT_THAT(l, HasSubstr(expected[i].name));
    EXPECT_EQ(l.find("same"), expected[i].at) << l;
  }
  fs::remove_all(out);
}

// The page carries everything it shows: nothing is fetched, not even from a file beside it.
TEST(HostToolReplay, ThePageNeedsNothingFromOutside) {
  const std::string dir = NewTempFolder("html");
  TRun r = RunTool(WithPlugin({"--html", dir + "/replay.html", kEcho + "/001-21-login.xml", kData + "/echo-dropped.xml"}));
  EXPECT_EQ(r.Status, 5) << r.Err;
  const std::string page = ReadAll(dir + "/replay.html");
  EXPECT_THAT(page, HasSubstr("default-src 'none'"));
  EXPECT_THAT(page, HasSubstr("data-state=\"dropped\""));
  for (const char* outside : {"http:", "https:", "src=", "<link", "<script", "url(", "@import", "@font-face"})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  // Links only to the page's own cards.
  EXPECT_THAT(page, Not(ContainsPattern("href=\"[^#]")));
  fs::remove_all(dir);
}


// The reference folder of a comparison may come from files named otherwise: the updates
// pair by their place in the session, and every difference of an update is listed.
TEST(HostToolCompare, PairsByPlaceInTheSessionAndListsEveryDifference) {
  const std::string renamed = NewTempFolder("renamed"), ref = NewTempFolder("ref") + "/out";
  for (const fs::directory_entry& e : fs::directory_iterator(kEcho))
    fs::copy_file(e.path(), renamed + "/0" + e.path().filename().string());
  ASSERT_EQ(RunTool(WithPlugin({"--out", ref, renamed})).Status, 0);
  TRun same = RunTool(WithPlugin({"--compare", ref, kEcho}));
  EXPECT_EQ(same.Status, 0) << same.Out << same.Err;
  EXPECT_THAT(same.Err, HasSubstr("4 same, 0 differ, 0 missing"));

  std::string send = ReadAll(ref + "/0002-12.send.xml");
  send.replace(send.find("Table=\"T 12\""), 12, "Table=\"T 99\"");
  send.replace(send.find("Extra=\"-\""), 9, "Extra=\"7\"");
  { std::ofstream(ref + "/0002-12.send.xml", std::ios::binary | std::ios::trunc) << send; }
  const std::string page = fs::path(ref).parent_path().string() + "/page.html";
  TRun differs = RunTool(WithPlugin({"--compare", ref, "--html", page, kEcho}));
  EXPECT_EQ(differs.Status, 6) << differs.Err;
  EXPECT_THAT(differs.Out, ContainsPattern("\n  2  002-12-open.xml +differs: send /Echo/@Extra: \"7\" before, \"-\" now\n +"
                                           "send /Echo/@Table: \"T 99\" before, \"T 12\" now\n"));
  EXPECT_THAT(differs.Err, HasSubstr("3 same, 1 differ, 0 missing"));
  // The page marks the card that differs, with its differences.
  const std::string html = ReadAll(page);
  EXPECT_THAT(html, ContainsPattern("<section class=\"card differs\" id=\"u2\"[^]*send /Echo/@Table: &quot;T 99&quot;"));
  EXPECT_THAT(html, Not(HasSubstr("id=\"u1\" data-seq=\"1\" data-situation=\"21\" data-state=\"yes\" data-marks=\"differs")));

  // Another number of updates is said as such.
  TRun fewer = RunTool(WithPlugin({"--compare", ref, kEcho + "/001-21-login.xml"}));
  EXPECT_EQ(fewer.Status, 6);
  EXPECT_THAT(fewer.Out, HasSubstr(ref + " holds 4 updates, this replay has 1"));
  fs::remove_all(renamed);
  fs::remove_all(fs::path(ref).parent_path());
}

// Where the results go is checked before anything is sent.
TEST(HostToolUsage, DestinationsThatCannotBeUsedStopTheRunBeforeItStarts) {
  const std::string dir = NewTempFolder("dest");
  { std::ofstream(dir + "/file") << "x"; }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--html", dir + "/no-such/page.html"}, "cannot write the page " + dir + "/no-such/page.html"},
      {{"--html", dir}, "the page " + dir + " is a folder"},
      {{"--log", dir + "/file/title.log"}, "cannot write the title log"},
      {{"--out", dir + "/file"}, "is a file"},
      {{"--compare", dir + "/no-such"}, "cannot read the folder " + dir + "/no-such to compare with"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kEcho);
    TRun r = RunTool(WithPlugin(args));
    EXPECT_EQ(r.Status, 2) << c.message << "\n" << r.Err;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
    EXPECT_EQ(r.Out, "");  // nothing was replayed
  }
  fs::remove_all(dir);
}

// A command of any size is read; one the tool cannot read is a failure of its own.
TEST(HostToolReplay, CommandsAreReadWhateverTheirSizeAndAnUnreadableOneFails) {
  TRun huge = RunTool(WithPlugin({kEcho + "/001-21-login.xml"}), "QX5FAKE_MODE=huge");
  EXPECT_EQ(huge.Status, 0) << huge.Err;
  EXPECT_THAT(huge.Out, ContainsPattern("^  1   21  +Echo +Table=\"T 21\""));
  TRun garbage = RunTool(WithPlugin({kEcho + "/001-21-login.xml"}), "QX5FAKE_MODE=garbage");
  EXPECT_EQ(garbage.Status, 7) << garbage.Err;
  EXPECT_THAT(garbage.Err, HasSubstr("001-21-login.xml: the request is not well-formed XML"));
  EXPECT_THAT(garbage.Err, HasSubstr("1 command came that this tool cannot read"));
}

// Without an error library the plug-in can only write into its title log: the line of
// the update says so and quotes it.
TEST(HostToolReplay, AnUndeliveredUpdateQuotesTheTitleLogWhenNoErrorWasRecorded) {
  const std::string dir = NewTempFolder("logonly");
  TRun r = RunTool(WithPlugin({"--log", dir + "/title.log", kEcho + "/001-21-login.xml"}),
                   "QX5FAKE_MODE=log-only FAULTS32_LOG_DIR=" + dir);
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("(not delivered: the error library recorded nothing (is it missing?); the title log says why)"));
  EXPECT_THAT(r.Out, HasSubstr("title.log:1: 02.01.2027 10:00:00:000 cannot report error 101"));
  // Nothing recorded and no title log made: the plug-in could not report at all.
  TRun silent = RunTool(WithPlugin({"--log", dir + "/silent.log", kEcho + "/001-21-login.xml"}),
                        "QX5FAKE_MODE=silent FAULTS32_LOG_DIR=" + dir);
  EXPECT_EQ(silent.Status, 5) << silent.Err;
  EXPECT_THAT(silent.Out, HasSubstr("the plug-in could not report why: no error was recorded and its title log "
                                    "silent.log was not created"));
  fs::remove_all(dir);
}

// Without an error library the plug-in retries and gives up: the line that says why is
// quoted, whatever came before it, and a system error is said in words.
TEST(HostToolReplay, AnUpdateGivenUpQuotesWhyAndSaysTheSystemErrorInWords) {
  const std::string dir = NewTempFolder("retries");
  TRun r = RunTool(WithPlugin({"--log", dir + "/title.log", kEcho + "/001-21-login.xml"}),
                   "QX5FAKE_MODE=log-retries FAULTS32_LOG_DIR=" + dir);
  EXPECT_EQ(r.Status, 5) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("title.log:5: 02.01.2027 10:00:00:000 Error report failed: Library faults32.DLL not "
                               "loaded. Windows error 126. 101: The update XML is cut off (error 126: the library was "
                               "not found)\n"));
  EXPECT_THAT(r.Out, HasSubstr("title.log:7: 02.01.2027 10:00:00:000 Update dropped after 5 attempts, Situation 21: "
                               "The update XML is cut off\n"));
  fs::remove_all(dir);
}

// Smaller things of a run: a title log into a folder still to be made (the plug-in makes
// it), the columns of a session of 1,000 updates or more, and title logs named newest first.
TEST(HostToolReplay, ANewLogFolderLongSessionsColumnsAndLogsInTheWrongOrder) {
  const std::string dir = NewTempFolder("small");
  TRun log = RunTool(WithPlugin({"--log", dir + "/new/folder/title.log", kEcho + "/001-21-login.xml"}));
  EXPECT_EQ(log.Status, 0) << log.Err;

  const std::string update = ReadAll(kEcho + "/001-21-login.xml");
  for (int i = 1; i <= 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/%04d-21-login.xml", i);
    std::ofstream(dir + name, std::ios::binary) << update;
  }
  TRun many = RunTool(WithPlugin({dir}));
  ASSERT_EQ(many.Status, 0) << many.Err;
  const std::vector<std::string> lines = Lines(many.Out);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_THAT(lines[998], ::testing::StartsWith(" 999   21  "));
  EXPECT_THAT(lines[999], ::testing::StartsWith("1000   21  "));
  EXPECT_EQ(lines[998].find("Echo"), lines[999].find("Echo"));

  const std::string logs = kData + "/logs";
  TRun reversed = RunTool(WithPlugin({"--from-log", logs + "/titles.log", "--from-log", logs + "/titles.tx1"}));
  EXPECT_THAT(reversed.Err, HasSubstr("titles.tx1 begins at 2026-12-22T11:52:04, before the end of " + logs +
                                      "/titles.log (2026-12-22T12:01:40): the title logs seem given newest first"));
  fs::remove_all(dir);
}

// Rotated title logs are one session, oldest first; the lines carry the till's time, the
// index too; the filters choose what is shown while every update is still fed.
TEST(HostToolLogs, RotatedLogsAreOneSessionAndTheFiltersChooseWhatIsShown) {
  const std::string logs = kData + "/logs";
  const std::string out = NewTempFolder("logs") + "/out";
  TRun r = RunTool(WithPlugin({"--from-log", logs + "/titles.tx1", "--from-log", logs + "/titles.log", "--out", out}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  EXPECT_THAT(lines[0], MatchesPattern("  1    1  11:52:04  Echo .* titles.tx1:[0-9]+"));
  EXPECT_THAT(lines[3], MatchesPattern("  4   11  12:01:40  Echo .* titles.log:[0-9]+"));
  EXPECT_THAT(ReadAll(out + "/index.tsv"), HasSubstr("\tsend=004-11.send.xml itv=004-11.itv.xml\t2026-12-22T12:01:40\n"));

  // The output folder replays as its recovered updates, not as the documents beside them.
  TRun again = RunTool(WithPlugin({out}));
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_THAT(again.Err, HasSubstr("4 updates fed, 4 commands received"));

  struct Case {
    std::vector<std::string> filter;
    std::vector<int> shown;
  } cases[] = {
      {{"--situation", "21,22"}, {2, 3}},
      {{"--situation", "1-11", "--table", "Table 4"}, {4}},
      {{"--from", "11:58", "--to", "11:58:11"}, {2}},
      {{"--from", "2026-12-22 11:58:11"}, {3, 4}},
      {{"--grep", "Hall till 2", "--to", "11:57"}, {1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--from-log", logs + "/titles.tx1", "--from-log", logs + "/titles.log"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    TRun f = RunTool(WithPlugin(args));
    EXPECT_EQ(f.Status, 0) << f.Err;
    EXPECT_THAT(f.Err, HasSubstr("4 updates fed, 4 commands received"));
    std::vector<int> shown;
    for (const std::string& l : Lines(f.Out)) shown.push_back(std::stoi(l.substr(0, 3)));
    EXPECT_EQ(shown, c.shown) << c.filter.front() << "\n" << f.Out;
  }
  fs::remove_all(fs::path(out).parent_path());
}

TEST(HostToolUsage, FiltersNeedValuesTheyCanUse) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--situation", "3,x"}, "--situation needs situation codes such as 3,4,12 or 3-5, not '3,x'"},
      {{"--from", "25:00"}, "--from needs the till's time as HH:MM[:SS]"},
      {{"--to", "2026-12-22"}, "--to needs the till's time"},
      {{"--from", "13:00", "--to", "12:00"}, "--from comes after --to"},
      {{"--grep="}, "--grep needs a text"},
      {{"--check", "--summary"}, "--check sends nothing"},
      {{"--from", "12:00:61"}, "--from needs the till's time as HH:MM[:SS]"},
      {{"--from", "2026-13-01 12:00"}, "--from needs the till's time"},
      {{"--to", "2027-02-29 12:00"}, "--to needs the till's time"},
      {{"--table", ""}, "--table needs a table's name or number"},
      {{"--from", "12:00", "--from", "13:00"}, "--from is given twice; give it once"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kEcho);
    TRun r = RunTool(WithPlugin(args));
    EXPECT_EQ(r.Status, 2) << c.message;
    EXPECT_THAT(r.Err, HasSubstr(c.message));
  }
}

// A long session's page opens with an index of every update, linked to its card, and
// keeps the documents only of the cards marked (situation documents) or differing.
TEST(HostToolReplay, ALongSessionsPageIndexesEveryUpdateAndKeepsItsSize) {
  const std::string dir = NewTempFolder("long");
  const std::string update = ReadAll(kEcho + "/001-21-login.xml");
  for (int i = 1; i <= 501; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/%04d-21-login.xml", i);
    std::ofstream(dir + name, std::ios::binary) << update;
  }
  TRun r = RunTool(WithPlugin({"--html", dir + "-page.html", dir}));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string page = ReadAll(dir + "-page.html");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<tr class=\"\"><td><a href=\"#u"), 501u);
  EXPECT_LT(page.find("<table class=\"index\">"), page.find("<section class=\"card"));
  // None of these cards is marked: the documents are left out, each saying where to find it.
  EXPECT_EQ(count("<pre>"), 0u);
  EXPECT_EQ(count("situation document: not kept on a page of more than 500 updates; replay with --out DIR"), 501u);
  EXPECT_EQ(count("ITV document: not kept on a page of more than 500 updates; replay with --out DIR"), 501u);
  fs::remove_all(dir);
  fs::remove(dir + "-page.html");
}

// A new order alone shows nothing: the line says that it depends on the update before.
TEST(HostToolReplay, ANewOrderWithoutTheUpdateBeforeItSaysSo) {
  const std::string dir = NewTempFolder("alone");
  { std::ofstream(dir + "/004-11-new-order.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a Situation=\"11\" guid=\"{N1}\">\n</a>\n"; }
  TRun r = RunTool(WithPlugin({dir}));
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("\n          note: a new order is shown only after another update, and this replay fed none before it"));
  TRun after = RunTool(WithPlugin({kEcho + "/001-21-login.xml", dir}));
  EXPECT_THAT(after.Out, Not(HasSubstr("note:")));
  fs::remove_all(dir);
}

}  // namespace
