// The recorded lunch session in samples/ replayed end to end through the real plug-in
// and error library: every command is delivered, and each title document equals, as
// XML, the one checked in beside the tests (made from the stylesheets by xsltproc,
// see tests/data/qx5host/make-expected.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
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

// Canonical XML of a title document, so that line ends, the declaration's spelling and
// the quoting of attributes do not count; "" for an empty text, "(not XML)" when the
// text does not parse.
std::string Canonical(const std::string& text) {
  if (text.empty()) return "";
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "title.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return "(not XML)";
  xmlChar* out = nullptr;
  const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string c = n >= 0 && out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : "(no C14N)";
  xmlFree(out);
  xmlFreeDoc(doc);
  return c;
}

TEST(SampleSession, EveryUpdateIsDeliveredWithTheTitleDocumentsTheStylesheetsGive) {
  const std::vector<TSample> samples = Samples();
  ASSERT_FALSE(samples.empty());
  const std::string out = TempDir() + "/qx5host_session_" + std::to_string(::getpid());
  fs::remove_all(out);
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
    }
  }
  fs::remove_all(out);
}

// An update the plug-in cannot parse goes, as error 101, to the real error library; it
// is not delivered, and the updates around it are.
TEST(SampleSession, AnUpdateThePluginCannotParseReachesTheErrorLibrary) {
  const std::string logDir = TempDir() + "/qx5host_faults_" + std::to_string(::getpid());
  fs::remove_all(logDir);
  fs::create_directories(logDir);
  const std::string samples = QX5HOST_SAMPLES;
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, samples + "/002-21-login.xml",
                    std::string(ZQN_TEST_DATA) + "/qx5host/013-3-cut-off.xml", samples + "/014-3-lemonade.xml"},
                   "FAULTS32_LOG_DIR=" + Quote(logDir));
  EXPECT_EQ(r.Status, 5) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_THAT(lines[0], HasSubstr("LogIn"));
  EXPECT_THAT(lines[1], HasSubstr("(not delivered) 013-3-cut-off.xml"));
  EXPECT_THAT(lines[2], HasSubstr("ScreenCheck"));
  const std::string errors = ReadAll(logDir + "/errors.log");
  EXPECT_THAT(errors, HasSubstr(" | 101 | "));
  EXPECT_THAT(errors, HasSubstr("not well-formed"));
  fs::remove_all(logDir);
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
