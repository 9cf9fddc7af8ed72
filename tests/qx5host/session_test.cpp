// The recorded lunch session in samples/ replayed end to end through the real plug-in
// and error library: every command is delivered, and each title document equals, as
// XML, the one checked in beside the tests (made from the stylesheets by xsltproc,
// see tests/data/qx5host/make-expected.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "CanonicalXml.h"
#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
using zqn::testfiles::Canonical;
using ::testing::HasSubstr;

namespace {

const std::string kExpected = std::string(ZQN_TEST_DATA) + "/qx5host/session";

struct TSample {
  std::string Name;  // 021-5-card.xml
  std::string Stem;  // 021-5
  int Situation;
};

std::vector<TSample> Samples() {
  std::vector<TSample> samples;
  for (const fs::directory_entry& e : fs::directory_iterator(QX5HOST_SAMPLES)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".xml") continue;
    const size_t dash = name.find('-');
    const size_t end = name.find_first_not_of("0123456789", dash + 1);
    samples.push_back({name, name.substr(0, end), std::stoi(name.substr(dash + 1, end - dash - 1))});
  }
  std::sort(samples.begin(), samples.end(), [](const TSample& a, const TSample& b) { return a.Name < b.Name; });
  return samples;
}

TEST(SampleSession, EveryUpdateIsDeliveredWithTheTitleDocumentsTheStylesheetsGive) {
  const std::vector<TSample> samples = Samples();
  ASSERT_FALSE(samples.empty());
  const std::string out = NewTempFolder("session");
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--out", out, QX5HOST_SAMPLES});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string count = std::to_string(samples.size());
  EXPECT_THAT(r.Err, HasSubstr(count + " updates fed, " + count + " commands received"));
  EXPECT_THAT(r.Err, ::testing::Not(HasSubstr("warning")));

  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), samples.size()) << r.Out;
  for (size_t i = 0; i < samples.size(); ++i) {
    const TSample& s = samples[i];
    EXPECT_THAT(lines[i], ::testing::EndsWith(s.Name));
    for (const char* kind : {".send.xml", ".itv.xml"}) {
      const std::string expected = ReadAll(kExpected + "/" + s.Stem + kind);
      const std::string actual = ReadAll(out + "/" + s.Stem + kind);
      EXPECT_EQ(Canonical(actual), Canonical(expected)) << s.Name << ": " << s.Stem << kind;
      // An empty document is no file; the others are indented, one element a line.
      EXPECT_EQ(fs::exists(out + "/" + s.Stem + kind), !expected.empty()) << s.Stem << kind;
    }
  }
  EXPECT_THAT(ReadAll(out + "/021-5.send.xml"), HasSubstr("\n  <CheckLines>\n    <CheckLine Code=\"120\""));
  EXPECT_THAT(ReadAll(out + "/index.tsv"),
              HasSubstr("\n11\t22\t011-22-order-list.xml\tyes\tsend=empty itv=011-22.itv.xml\t2026-12-22T12:03:55\n"));

  // Compared with the documents checked in, and with a copy where one price differs.
  TRun same = RunTool({"--plugin", QX5HOST_PLUGIN, "--compare", kExpected, QX5HOST_SAMPLES});
  EXPECT_EQ(same.Status, 0) << same.Err;
  EXPECT_THAT(same.Err, HasSubstr("compared with " + kExpected + ": " + count + " same, 0 differ, 0 missing"));
  std::string changed = ReadAll(out + "/006-3.send.xml");
  changed.replace(changed.find("Price=\"24.50\""), 13, "Price=\"29.00\"");
  { std::ofstream(out + "/006-3.send.xml", std::ios::binary | std::ios::trunc) << changed; }
  fs::remove(out + "/040-5.itv.xml");
  TRun differs = RunTool({"--plugin", QX5HOST_PLUGIN, "--compare", out, QX5HOST_SAMPLES});
  EXPECT_EQ(differs.Status, 6) << differs.Err;
  EXPECT_THAT(differs.Out, ContainsPattern("\n  6  006-3-steak.xml +differs: send /ScreenCheck/CheckLines/CheckLine\\[2\\]/@Price: "
                                                    "\"29.00\" before, \"24.50\" now\n"));
  EXPECT_THAT(differs.Out, ContainsPattern("\n 40  040-5-card-and-prepayment.xml +missing in " + Literally(out) + "\n"));
  EXPECT_THAT(differs.Err, HasSubstr(": 42 same, 1 differ, 1 missing"));
  fs::remove_all(out);
}

// An update the plug-in cannot parse goes, as error 101, to the real error library, which
// the tool points at its run folder; the update is shown undelivered with the errors
// written meanwhile, their line numbers also as lines of the file, and the updates
// around it are delivered.
TEST(SampleSession, AnUpdateThePluginCannotParseIsShownWithItsErrors) {
  const std::string cwd = NewTempFolder("cwd");
  const std::string samples = QX5HOST_SAMPLES;
  const std::string log = cwd + "-title.log", page = cwd + "-page.html";
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--log", log, "--log-level", "2", "--html", page,
                    samples + "/012-11-new-order.xml", std::string(ZQN_TEST_DATA) + "/qx5host/013-3-cut-off.xml",
                    samples + "/014-3-lemonade.xml"},
                   "FAULTS32_LOG_DIR=", cwd);
  EXPECT_EQ(r.Status, 5) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 6u) << r.Out;
  EXPECT_THAT(lines[0], HasSubstr("012-11-new-order.xml"));
  EXPECT_THAT(lines[1], HasSubstr("note: a new order is shown only after another update"));
  EXPECT_THAT(lines[2], MatchesPattern("  2    3  [0-9: ]{8}  \\(not delivered: error 101, reported [0-9]+ times\\) +013-3-cut-off.xml"));
  EXPECT_THAT(lines[3], HasSubstr("error 101 ("));
  EXPECT_THAT(lines[3], HasSubstr("not well-formed"));
  // The plug-in parsed the file with the 15 lines of the update before inserted after line 2.
  EXPECT_THAT(lines[3], HasSubstr("Session line 28 [line 12 of 013-3-cut-off.xml]"));
  const std::string prefix = "          in ";
  ASSERT_THAT(lines[4], ::testing::StartsWith(prefix));
  const std::string errorsLog = lines[4].substr(prefix.size());
  EXPECT_THAT(ReadAll(errorsLog), HasSubstr(" | 101 | "));
  EXPECT_THAT(lines[5], HasSubstr("ScreenCheck"));
  EXPECT_THAT(r.Err, HasSubstr("the error library recorded"));
  EXPECT_THAT(r.Err, HasSubstr(": 101 ("));
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::remove_all(fs::path(errorsLog).parent_path());
  // The page gives the errors with the same lines of the file.
  EXPECT_THAT(ReadAll(page), HasSubstr("[the end of 013-3-cut-off.xml]"));
  fs::remove(page);

  // Replayed from the title log, a line of the update is given as the log's own line.
  TRun fromLog = RunTool({"--plugin", QX5HOST_PLUGIN, "--from-log", log}, "FAULTS32_LOG_DIR=" + cwd);
  std::smatch m;
  const std::string logName = fs::path(log).filename().string();
  ASSERT_TRUE(std::regex_search(fromLog.Out, m, std::regex("\\[line ([0-9]+) of " + Literally(logName) + "\\]")))
      << fromLog.Out;
  const std::vector<std::string> logLines = Lines(ReadAll(log));
  const std::vector<std::string> fileLines = Lines(ReadAll(std::string(ZQN_TEST_DATA) + "/qx5host/013-3-cut-off.xml"));
  const size_t n = std::stoul(m[1]);
  ASSERT_LE(n, logLines.size());
  auto noCr = [](std::string l) { return l.empty() || l.back() != '\r' ? l : l.substr(0, l.size() - 1); };
  EXPECT_EQ(noCr(logLines[n - 1]), noCr(fileLines[11]));
  for (const fs::directory_entry& e : fs::directory_iterator(cwd)) fs::remove_all(e.path());

  // The title log holds the failing update once per attempt; its replay takes it once.
  TRun replay = RunTool({"--plugin", QX5HOST_PLUGIN, "--check", "--from-log", log});
  EXPECT_THAT(replay.Err, HasSubstr("3 updates checked"));
  fs::remove_all(cwd);
  fs::remove(log);
}

// Test mode without --log keeps the title logs in the run's folder, never in the current
// one; a level-2 log replayed with --from-log gives the same documents again.
TEST(SampleSession, ATitleLogWrittenAtLevel2ReplaysTheSession) {
  const std::string cwd = NewTempFolder("cwd");
  const std::string first = cwd + "-first", again = cwd + "-again";
  TRun test = RunTool({"--plugin", QX5HOST_PLUGIN, "--test-mode", "--out", first, QX5HOST_SAMPLES}, "", cwd);
  ASSERT_EQ(test.Status, 0) << test.Err;
  EXPECT_TRUE(fs::is_empty(cwd));
  EXPECT_TRUE(fs::is_regular_file(first + "/title.full_log"));
  fs::remove_all(first);

  const std::string log = cwd + "/till.log";
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--log", log, "--log-level", "2", "--out", first, QX5HOST_SAMPLES});
  ASSERT_EQ(r.Status, 0) << r.Err;
  TRun replay = RunTool({"--plugin", QX5HOST_PLUGIN, "--from-log", log, "--out", again, "--compare", first});
  EXPECT_EQ(replay.Status, 0) << replay.Err;
  const std::string count = std::to_string(Samples().size());
  EXPECT_THAT(replay.Err, HasSubstr(count + " updates fed, " + count + " commands received"));
  EXPECT_THAT(replay.Err, HasSubstr(count + " same, 0 differ, 0 missing"));
  // The recovered updates are the files, without what the plug-in inserted.
  EXPECT_EQ(Canonical(ReadAll(again + "/021-5.update.xml")), Canonical(ReadAll(std::string(QX5HOST_SAMPLES) + "/021-5-card.xml")));
  for (const std::string& d : {cwd, first, again}) fs::remove_all(d);
}

// The summary adds up what the situation documents say, per waiter and per manager; a
// deleted receipt takes back its sum and payments. On the page each figure links to the
// cards it counts.
TEST(SampleSession, TheSummaryAddsUpTheSessionPerWaiterAndManager) {
  const std::string dir = NewTempFolder("summary");
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--summary", "--html", dir + "/page.html", QX5HOST_SAMPLES},
                   "FAULTS32_LOG_DIR=" + dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string text = r.Out.substr(r.Out.find("summary: "));
  EXPECT_THAT(text, ::testing::StartsWith("summary: 44 updates, the till's time 2026-12-22 11:52:04 to 2026-12-22 14:06:02\n"
                                          "updates by situation: 1: 1, 3: 8, 4: 3, 5: 4,"));
  const struct {
    const char* block;
    const char* figure;
  } expected[] = {
      {"waiter Lena Park", "receipts +2 +34.23"},          {"waiter Lena Park", "receipts deleted +1 +12.90"},
      {"waiter Lena Park", "voided or deleted lines +1 +4.50"}, {"waiter Lena Park", "paid Cash +1 +12.90"},
      {"waiter Tom Reyes", "paid Cash \\(prepayment\\) +1 +20.00"}, {"manager Greta Holm", "cancelled bills +1 +16.11"},
      {"all", "bills +3 +65.74"},                              {"all", "cash-drawer openings +2\n"},
  };
  for (const auto& e : expected) {
    const size_t at = text.find("\n" + std::string(e.block));
    ASSERT_NE(at, std::string::npos) << e.block;
    EXPECT_THAT(text.substr(at), ContainsPattern(std::string("^\n") + e.block + "[^\n]*\n(  [^\n]*\n)*?  " + e.figure))
        << e.block;
  }
  const std::string page = ReadAll(dir + "/page.html");
  EXPECT_THAT(page, ContainsPattern("<tr><td>receipts deleted</td><td class=\"n\">1</td><td class=\"n\">12.90</td>"
                                    "<td><a href=\"#u34\">34</a></td></tr>"));
  fs::remove_all(dir);
}

// The session is meant to show every layout: each situation with a stylesheet has at
// least one update whose situation document is not empty.
TEST(SampleSession, ShowsEverySituationThatHasAStylesheet) {
  std::set<int> shown;
  for (const TSample& s : Samples()) {
    if (!ReadAll(kExpected + "/" + s.Stem + ".send.xml").empty()) shown.insert(s.Situation);
  }
  for (const fs::directory_entry& e : fs::directory_iterator(ZQN_STYLESHEETS)) {
    const std::string name = e.path().stem().string();
    if (name.compare(0, 5, "MODE_") != 0) continue;
    EXPECT_EQ(shown.count(std::stoi(name.substr(5))), 1u) << "no sample update shows " << name;
  }
}

}  // namespace
