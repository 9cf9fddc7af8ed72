// The stylesheets are plain XSLT 1.0: every fixture must give its expected document
// with an independent processor as well (Saxon 6.5 on Java; Xalan-C as a second
// opinion), COMMON spliced in exactly as for libxslt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "stylesheets/libxslt_run.h"
#include "stylesheets/stylesheet_fixtures.h"

namespace zqn_test {
namespace {

const char kSaxonJar[] = "/usr/share/java/saxon.jar";

// The shell's own lookup decides: exit status 0 means the command was found. The tests below use
// this to skip, not fail, where a processor is not installed.
bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveSaxon() { return HaveCommand("java") && access(kSaxonJar, R_OK) == 0; }

// A scratch folder for one run of the program, removed at the end.
class ScratchDir {
 public:
  // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable string. If it
  // fails, path_ stays empty: Prepare then fails its assertion, and the destructor runs no rm.
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqn-xslt-XXXXXX";
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Created at first use and kept until the program exits, so the Saxon and Xalan tests share one
// folder. Both write the same stylesheet and input files for a case, but their outputs differ by
// suffix.
ScratchDir& Scratch() {
  static ScratchDir dir;
  return dir;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

// Runs the processor's command line; the result document text, or false with the
// processor's messages.
bool RunProcessor(const std::string& commandLine, const std::string& outPath, std::string* result,
                  std::string* error) {
  const std::string errPath = outPath + ".err";
  // A leftover output from an earlier run must not pass for the result of this one.
  std::remove(outPath.c_str());
  const int rc = std::system((commandLine + " 2>'" + errPath + "'").c_str());
  std::string messages;
  ReadWholeFile(errPath, &messages);
  if (rc != 0) {
    *error = "exit status " + std::to_string(rc) + ": " + messages;
    return false;
  }
  // A processor may succeed without writing a file when the stylesheet produces nothing. That
  // counts as an empty result, which CanonicalOfText accepts.
  if (!ReadWholeFile(outPath, result)) result->clear();
  return true;
}

// GoogleTest allows only letters, digits and underscores here, so "22-form-shown" becomes
// "situations_22_form_shown". The family is put in front because both families run in one suite.
std::string CaseLabel(const ::testing::TestParamInfo<TStylesheetCase>& info) {
  std::string s = info.param.Family + "_";
  for (char ch : info.param.Name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

std::vector<TStylesheetCase> AllCases() {
  std::vector<TStylesheetCase> all = ListCases("situations");
  for (const TStylesheetCase& c : ListCases("itv")) all.push_back(c);
  return all;
}

// Expected holds the canonical form, not the raw text of the expected file.
struct TPrepared {
  std::string StylePath, InputPath, Expected;
};

// Writes the spliced stylesheet and the input where the processors read them.
void Prepare(const TStylesheetCase& c, TPrepared* p) {
  std::string style, error, input, expectedText;
  // False with an empty error means that the case has no stylesheet, so the test is skipped; with
  // an error text it is a failure.
  if (!StylesheetTextFor(c, &style, &error)) {
    ASSERT_TRUE(error.empty()) << error;
    GTEST_SKIP() << "no stylesheet for " << c.Family << "/" << c.Name;
  }
  ASSERT_FALSE(Scratch().path().empty()) << "no scratch folder";
  ASSERT_TRUE(ReadWholeFile(c.InputPath, &input));
  ASSERT_TRUE(ReadWholeFile(c.ExpectedPath, &expectedText));
  ASSERT_TRUE(CanonicalOfText(expectedText, &p->Expected, &error)) << error;
  const std::string base = Scratch().path() + "/" + c.Family + "-" + c.Name;
  p->StylePath = base + ".xsl";
  p->InputPath = base + ".in.xml";
  ASSERT_TRUE(WriteFile(p->StylePath, style));
  ASSERT_TRUE(WriteFile(p->InputPath, input));
}

// Both sides are compared in canonical form, so an XML declaration or white space between elements
// that a processor adds makes no difference.
void CheckProcessor(const std::string& commandLine, const std::string& outPath, const TPrepared& p) {
  std::string result, error, canonical;
  ASSERT_TRUE(RunProcessor(commandLine, outPath, &result, &error)) << error;
  ASSERT_TRUE(CanonicalOfText(result, &canonical, &error)) << error << "\n" << result;
  EXPECT_EQ(p.Expected, canonical);
}

class Saxon : public ::testing::TestWithParam<TStylesheetCase> {};
TEST_P(Saxon, GivesTheExpectedDocument) {
  if (!HaveSaxon()) GTEST_SKIP() << "java or " << kSaxonJar << " missing: the comparison with Saxon is skipped";
  TPrepared p;
  Prepare(GetParam(), &p);
  // ASSERT and GTEST_SKIP inside Prepare return only from Prepare. Without this check the test
  // would go on and start the processor with paths that were never filled in.
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string out = p.InputPath + ".saxon.xml";
  CheckProcessor(std::string("java -cp ") + kSaxonJar + " com.icl.saxon.StyleSheet -o '" + out + "' '" +
                     p.InputPath + "' '" + p.StylePath + "'",
                 out, p);
}
INSTANTIATE_TEST_SUITE_P(Fixtures, Saxon, ::testing::ValuesIn(AllCases()), CaseLabel);

class Xalan : public ::testing::TestWithParam<TStylesheetCase> {};
TEST_P(Xalan, GivesTheExpectedDocument) {
  if (!HaveCommand("Xalan")) GTEST_SKIP() << "Xalan missing: the comparison with Xalan-C is skipped";
  TPrepared p;
  Prepare(GetParam(), &p);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string out = p.InputPath + ".xalan.xml";
  CheckProcessor("Xalan -o '" + out + "' '" + p.InputPath + "' '" + p.StylePath + "'", out, p);
}
INSTANTIATE_TEST_SUITE_P(Fixtures, Xalan, ::testing::ValuesIn(AllCases()), CaseLabel);

}  // namespace
}  // namespace zqn_test
