// The reference error library, loaded for real through the binding: the lines it writes
// to errors.log and the other logs, the raise for listed codes, the cut of errors.log,
// and reports from several threads at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WholeFile.h"
#include "platform/ProcessProbe.h"
#include "platform/platform.h"
#include "standart/errors.h"

using namespace zqn;
namespace fs = std::filesystem;

namespace {

using zqn::testfiles::ReadAll;
using zqn::testprobe::SetVariable;

// The lines of a log, each without its CR LF; fails the test for a line without one.
std::vector<std::string> Lines(const fs::path& p) {
  // A CR or LF standing alone stays inside its line; only the pair ends one. For "a\r\nb\r\n" pos
  // goes 0, 3, 6, which is the size, and two lines come back.
  std::vector<std::string> r;
  const std::string all = ReadAll(p.string());
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) {
      // Marks the test failed but does not stop it, so the caller still gets the lines read before
      // the broken one.
      ADD_FAILURE() << "unterminated line: " << all.substr(pos);
      break;
    }
    r.push_back(all.substr(pos, end - pos));
    pos = end + 2;
  }
  return r;
}

// Puts a backslash before each character that has a meaning in a regex, "$&" being the matched
// character itself. A "?" from a code page conversion becomes "\?"; unquoted it would make the
// character before it optional.
std::string RegexQuote(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The date and time that open every line of a log, checked by shape only: any digits pass. It has
// no capture group, so groups in a pattern appended to it count from 1.
const std::string kStamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} \| )";

// Gives each test a log folder named after the test and points the library to it through the
// environment. The tests rely on the library following these variables when they change between
// calls, since some set them again halfway.
class Faults32 : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(ZQN_BUILD_DIR) / "tests" / "faults32" / "logs" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by a run that was cut short would add lines to the counts.
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetVariable("FAULTS32_LOG_DIR", dir.string().c_str());
    // With no list set, no code raises; a test that wants a raise sets its own.
    SetVariable("FAULTS32_RAISE_CODES", nullptr);
  }
  void TearDown() override {
    SetVariable("FAULTS32_RAISE_CODES", nullptr);
    // The overload with an error code does not throw, so a file that cannot be deleted does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
};

// Reports from inside a catch block, so that the library can pick up the text of the exception
// being handled. When the code is listed, the exception ProcessError raises leaves the handler and
// reaches the caller.
void ReportWhileHandling(int32_t code, const std::string& text, const std::string& inner, int err) {
  try {
    throw Exception(inner);
  } catch (...) {
    // Set after the throw and directly before the report, because throwing and catching may
    // themselves change the system's last error.
    platform::SetLastSystemError(err);
    ProcessError(code, text);
  }
}

}  // namespace

TEST_F(Faults32, EachRecordIsOneLineOfItsLog) {
  // The exception's text reaches the library as 8-bit text of the system's code page: a
  // letter the code page lacks arrives as its default character.
  const std::string inner8bit = platform::Utf8ToAnsi("\xD1\x84");
  // The CR and the LF of the inner text each become a space, so the record stays on one line and
  // "disk\r\ngone" is expected as "disk  gone" with two spaces.
  ReportWhileHandling(101, "transformation failed", "disk\r\ngone \xD1\x84", platform::kErrDiskFull);
  platform::SetLastSystemError(platform::kErrIo);
  // Reported outside any catch block: the field for the exception's text is empty, and the last
  // field is 0 although an error was set just before.
  ProcessError(99, "a notice");
  OutStringToLog(lgErrors, "a line of its own");
  OutStringToLog(lgDebug, "for the debug log");
  OutStringToLog(lgUser3, "for the calculation log");

  const std::vector<std::string> errors = Lines(dir / "errors.log");
  ASSERT_EQ(errors.size(), 3u);
  // The fields after the stamp are the code, a number that is 3 for code 101 and 6 for 99, the
  // report's text, the exception's text and the system error.
  EXPECT_TRUE(std::regex_match(
      errors[0], std::regex(kStamp + R"(101 \| 3 \| transformation failed \| disk  gone )" + RegexQuote(inner8bit) +
                            R"( \| )" + std::to_string(platform::kErrDiskFull))))
      << errors[0];
  EXPECT_TRUE(std::regex_match(errors[1], std::regex(kStamp + R"(99 \| 6 \| a notice \|  \| 0)"))) << errors[1];
  EXPECT_TRUE(std::regex_match(errors[2], std::regex(kStamp + "a line of its own"))) << errors[2];
  ASSERT_EQ(Lines(dir / "debug.log").size(), 1u);
  EXPECT_TRUE(std::regex_match(Lines(dir / "debug.log")[0], std::regex(kStamp + "for the debug log")));
  EXPECT_EQ(Lines(dir / "user3.log").size(), 1u);
  EXPECT_TRUE(NeedProcessForCode(1));
  EXPECT_EQ(Faults32Version(), 20);
  // Every entry is exported, the optional ones too; SetLogFileInterface is never looked up.
  for (int i = 0; i < 39; ++i)
    EXPECT_EQ(reinterpret_cast<void**>(&Faults32DLL)[i] != nullptr, i != 33) << Faults32ExportNames[i];
}

TEST_F(Faults32, RaisesOnlyForTheListedCodes) {
  // The list is split at commas, spaces around a number are ignored and an entry that is no number
  // is skipped. Whole numbers are compared: neither 1010 nor 10 matches 101.
  struct {
    const char* list;  // null: the variable is not set
    int32_t code;
    bool raises;
  } cases[] = {
      {nullptr, 101, false}, {"", 101, false},         {"101", 101, true},  {" 7 , 101 ", 101, true},
      {"7,x,101", 101, true}, {"1010,10", 101, false}, {"101", 102, false}, {"-5", -5, true},
  };
  int reports = 0;
  for (auto& c : cases) {
    if (c.list)
      SetVariable("FAULTS32_RAISE_CODES", c.list);
    else
      SetVariable("FAULTS32_RAISE_CODES", nullptr);
    bool raised = false;
    try {
      ReportWhileHandling(c.code, "failed", "inner", 0);
    } catch (const ProcessErrorException& e) {
      raised = true;
      // The long message for 101 is "ZQNERR(101):failed (inner)"; for -5, which is below 100, it
      // is "ZQNERR(-5):failed".
      EXPECT_EQ(e.ErrorCode, c.code);
      // The library's long message: the report's text, and the exception's for an error.
      EXPECT_EQ(e.Message(), "ZQNERR(" + std::to_string(c.code) + "):failed" + (c.code >= 100 ? " (inner)" : ""));
      EXPECT_EQ(ShortStringToAnsi(GetErrorInfoPtr()->FLastErrorMessage), "failed");
    }
    // Reached whether or not the report raised, so the count at the end shows that a raising
    // report is written too.
    ++reports;
    EXPECT_EQ(raised, c.raises) << (c.list ? c.list : "unset") << " / " << c.code;
  }
  EXPECT_EQ(Lines(dir / "errors.log").size(), static_cast<size_t>(reports)) << "every report is written";
}

TEST_F(Faults32, CutMovesErrorsLogAboveOneMiB) {
  const fs::path log = dir / "errors.log", kept = dir / "errors.log.1";
  // Opening without the append flag replaces what the log held. The temporary stream closes at the
  // end of the statement, so the full size is on disk before the cut looks at it.
  auto fill = [&](size_t bytes, char c) {
    std::ofstream(log, std::ios::binary) << std::string(bytes, c);
  };
  fill(1024 * 1024, 'a');
  CutErrorFileIfNeed();
  EXPECT_FALSE(fs::exists(kept)) << "1 MiB exactly is not over";
  // One byte more, 1048577 in all, is the smallest size that is cut.
  std::ofstream(log, std::ios::binary | std::ios::app) << "b";
  CutErrorFileIfNeed();
  EXPECT_FALSE(fs::exists(log));
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(fs::file_size(kept), 1024u * 1024 + 1);

  ProcessError(101, "after the cut");
  EXPECT_EQ(Lines(log).size(), 1u) << "a new errors.log";
  // Twice the size of the first kept file, so the size check below tells the new errors.log.1 from
  // the old one.
  fill(2 * 1024 * 1024, 'c');
  CutErrorFileIfNeed();
  EXPECT_EQ(fs::file_size(kept), 2u * 1024 * 1024) << "one file kept: the older one is gone";
  EXPECT_FALSE(fs::exists(dir / "errors.log.2"));
}

TEST_F(Faults32, NeverRaisesToItsCaller) {
  const fs::path missing = dir / "no" / "such" / "folder";
  SetVariable("FAULTS32_LOG_DIR", missing.string().c_str());
  EXPECT_NO_THROW(ReportWhileHandling(101, "lost", "inner", platform::kErrIo));
  EXPECT_NO_THROW(OutStringToLog(lgFatal, "lost too"));
  // A value outside the known logs must be ignored, not thrown on.
  EXPECT_NO_THROW(OutStringToLog(static_cast<tLogType>(9), "no such log"));
  EXPECT_NO_THROW(CutErrorFileIfNeed());
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Faults32, SeveralThreadsReportAtOnce) {
  constexpr int kThreads = 6, kReports = 200;
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element, so no lock is needed and
  // nothing is reallocated.
  std::vector<pErrorInfo> states(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &states] {
      states[t] = GetErrorInfoPtr();
      for (int n = 0; n < kReports; ++n) {
        // The long run of one letter makes a line of about 364 bytes, so that writes mixed between
        // threads would break the pattern below.
        ReportWhileHandling(101, "thread " + std::to_string(t) + " report " + std::to_string(n),
                            std::string(300, static_cast<char>('a' + t)), 0);
        // Runs at reports 0, 50, 100 and 150 of each thread. All 1200 lines come to about 437,000
        // bytes, under the 1 MiB limit, so no cut moves lines away and the full count can be
        // expected.
        if (n % 50 == 0) CutErrorFileIfNeed();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::set<pErrorInfo>(states.begin(), states.end()).size(), static_cast<size_t>(kThreads))
      << "an error state of its own for each thread";

  const std::vector<std::string> lines = Lines(dir / "errors.log");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kReports));
  // The letter and 299 repeats of it make up the 300 characters; a piece of another thread's text
  // inside would not match.
  const std::regex whole(kStamp + R"(101 \| 3 \| thread (\d) report (\d+) \| ([a-f])\3{299} \| 0)");
  std::vector<int> next(kThreads, 0);
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[3].str()[0], 'a' + t);
    // Each thread's numbers must run 0, 1, 2 and on without a gap, while lines of different
    // threads may mix freely.
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "each thread's lines in its order";
  }
}
