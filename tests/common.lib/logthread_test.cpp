// The leveled log writer: the bytes of one message, its level test, the formatted form,
// failing writes, and whole lines under concurrent callers.
#include "common.lib/LogThreadUnit.h"

#include <chrono>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common.lib/ForeignHold.h"
#include "common.lib/test_files.h"
#include "platform/platform.h"

namespace zqn {
namespace {

using namespace testing_files;

struct LineEndingCase {
  const char* what;
  std::string msg;
  std::string bytes;
};

TEST(LogThread, EachMessageGetsALineBreakUnlessOneOfItsLastTwoBytesIsLF) {
  const LineEndingCase cases[] = {
      {"plain text", "abc", "abc\r\n"},
      {"empty", "", "\r\n"},
      {"LF alone", "\n", "\n\r\n"},
      {"one byte", "x", "x\r\n"},
      {"ends in CR LF", "abc\r\n", "abc\r\n"},
      {"ends in LF", "abc\n", "abc\n"},
      {"second-last byte LF", "abc\nd", "abc\nd"},
      {"ends in CR", "abc\r", "abc\r\r\n"},
      {"line breaks inside", "a\r\nb\r\ncd", "a\r\nb\r\ncd\r\n"},
      {"Cyrillic", platform::Utf16ToUtf8(u"\u0416"), "\xD0\x96\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    TLogThread log(0, dir / "titles.log", true);
    log.Log(0, c.msg);
    EXPECT_EQ(ReadAll(dir / "titles.log"), c.bytes);
  }
}

TEST(LogThread, MessagesAboveTheLevelAreDroppedAndAMessageWithoutLineBreakJoinsTheNext) {
  TScratchDir dir;
  TLogThread log(1, dir / "titles.log", true);
  log.Log(2, "two");
  log.Log(1, "one\nx");
  log.Log(-5, "minus");
  log.Log(0, "zero");
  EXPECT_EQ(ReadAll(dir / "titles.log"), "one\nxminus\r\nzero\r\n");
}

TEST(LogThread, TheFormattedFormFormatsBeforeTheLevelTest) {
  TScratchDir dir;
  TLogThread log(0, dir / "titles.log", true);
  log.Log(0, "Queue %d, Situation %s, 100%%", {3, "x"});
  EXPECT_EQ(ReadAll(dir / "titles.log"), "Queue 3, Situation x, 100%\r\n");
  // A dropped level still formats, so a bad format shows whatever the level.
  EXPECT_THROW(log.Log(5, "%d", {"not a number"}), EFormatError);
  EXPECT_THROW(log.Log(0, "%s %s", {"one"}), EFormatError);
  EXPECT_EQ(ReadAll(dir / "titles.log"), "Queue 3, Situation x, 100%\r\n");
}

// Makes the file system of new queued files fail to open the log while it lives.
class TFailingOpens {
 public:
  TFailingOpens() : fs_(std::make_shared<TFaultFileSystem>()) {
    fs_->FailOpen([](const std::string&) { return true; });
    platform::SetFileSystem(fs_);
  }
  ~TFailingOpens() { platform::SetFileSystem(nullptr); }
  void Heal() { fs_->FailOpen(nullptr); }

 private:
  std::shared_ptr<TFaultFileSystem> fs_;
};

TEST(LogThread, AFailingWriteLosesTheMessageSilently) {
  TScratchDir dir;
  const std::string name = dir / "titles.log";
  TFailingOpens faults;
  TLogThread log(0, name, true);
  // The open fails at every flush; once the queue holds all it can, the next write fails
  // inside the queued file as well. The caller sees neither.
  const std::string big(TLogThread::LogQueueSize / 2, 'b');
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(log.Log(0, big));
  EXPECT_FALSE(Exists(name));
  faults.Heal();
  EXPECT_NO_THROW(log.Log(0, "after"));
  EXPECT_NO_THROW(log.Log(0, "last"));
  EXPECT_TRUE(EndsWith(ReadAll(name), "last\r\n"));
}

// Splits a log into its CR LF lines; a text not ending in CR LF leaves a last partial line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t p; (p = text.find("\r\n", from)) != std::string::npos; from = p + 2)
    lines.push_back(text.substr(from, p - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The disk is full for longer than the queue lasts: the lines that find no room are lost,
// as before, and the first line that gets through again is preceded by one stamped
// level-0 line that says how many were lost. Every line logged is in the file or counted.
TEST(LogThread, LinesLostWhileTheDiskWasFullAreCountedOnceWritingWorksAgain) {
  for (const bool testMode : {true, false}) {
    SCOPED_TRACE(testMode ? "test mode" : "normal mode");
    TScratchDir dir;
    const std::string name = dir / "titles.log";
    auto fs = std::make_shared<TFaultFileSystem>();
    platform::SetFileSystem(fs);
    const std::string pad(1000, 'p');
    int logged = 0;
    {
      TLogThread log(0, name, testMode);
      log.Log(0, "line 0 " + pad);
      ASSERT_TRUE(WaitFor([&] { return Exists(name); }));
      fs->SetWriteBudget(0);
      // Twice what the queue holds.
      for (logged = 1; logged < 2 * TLogThread::LogQueueSize / 1000; ++logged)
        log.Log(0, "line " + std::to_string(logged) + " " + pad);
      fs->SetWriteBudget(-1);
      // Until a line gets through again.
      for (int after = 0; ReadAll(name).find("after") == std::string::npos && after < 1000; ++after, ++logged) {
        log.Log(0, "after " + std::to_string(after));
        std::this_thread::sleep_for(std::chrono::milliseconds(testMode ? 0 : 10));
      }
      log.Log(0, "last");
      ++logged;
    }
    platform::SetFileSystem(nullptr);
    const std::vector<std::string> lines = Lines(ReadAll(name));
    const std::regex notice(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} (\d+) lines of this log were lost while its )"
                            R"(file could not be written\. .+)");
    int written = 0, lost = -1;
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      if (std::regex_match(lines[i], m, notice)) {
        EXPECT_EQ(lost, -1) << "a second notice";
        lost = std::stoi(m[1]);
        at = i;
      } else {
        ++written;
      }
    }
    ASSERT_GT(lost, 0) << "no notice of the lost lines";
    EXPECT_EQ(written + lost, logged);
    // Right before the first line that got through again, and after the last one before.
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at + 1].rfind("after ", 0), 0u) << lines[at + 1];
    EXPECT_EQ(lines[at - 1].rfind("line ", 0), 0u) << lines[at - 1];
  }
}

// A rotation held up by another program is told in the log itself, as a stamped level-0
// line after the line whose flush found it: once, and not at all in a log whose level
// takes no level-0 lines.
TEST(LogThread, AHeldRotationIsToldOnceInTheLog) {
  for (int32_t level : {0, -1}) {
    SCOPED_TRACE(level);
    TScratchDir dir;
    const std::string name = dir / "titles.log";
    const std::string big(static_cast<size_t>(TLogThread::LogFileLimit) + 1, 'x');
    WriteAll(name, big);
    auto fs = std::make_shared<TFaultFileSystem>();
    platform::SetFileSystem(fs);
    {
      TForeignHold hold(*fs, name);
      TLogThread log(level, name, true);
      log.Log(-1, "a");
      log.Log(-1, "b");
    }
    platform::SetFileSystem(nullptr);
    const std::string text = ReadAll(name);
    ASSERT_EQ(text.compare(0, big.size(), big), 0);
    const std::vector<std::string> lines = Lines(text.substr(big.size()));
    if (level < 0) {
      EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
      continue;
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} The log file ".*titles\.log" )"
                                                      R"(was not rotated: ".*titles\.log" cannot be moved\. .+)")))
        << lines[1];
    EXPECT_EQ(lines[2], "b");
  }
}

TEST(LogThread, TwoThreadsNeverInterleaveInsideALine) {
  for (bool testMode : {false, true}) {
    SCOPED_TRACE(testMode ? "test mode" : "normal mode");
    TScratchDir dir;
    const int perThread = testMode ? 300 : 3000;
    {
      TLogThread log(0, dir / "titles.log", testMode);
      std::vector<std::thread> writers;
      // Each message without its line break, so that the writer adds CR LF.
      for (int id = 0; id < 2; ++id)
        writers.emplace_back([&log, id, perThread] {
          for (int seq = 0; seq < perThread; ++seq) {
            const std::string line = WriterLine(id, seq);
            log.Log(0, line.substr(0, line.size() - 1));
          }
        });
      for (auto& w : writers) w.join();
    }
    ExpectWriterLines(ReadAll(dir / "titles.log"), 2, perThread, "\r\n");
  }
}

}  // namespace
}  // namespace zqn
