// The title log: which file gets which line in normal and test mode, the full log's name,
// nothing lost at the free, the two sets of rotated files, and the time stamp.
#include "title/TitleLog.h"

#include <unistd.h>

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "common.lib/test_files.h"
#include "common.lib/LogThreadUnit.h"

namespace zqn {
namespace {

using namespace testing_files;

// Drives the log through real files in scratch folders and reads them back byte for byte. Each log
// object lives in an inner block or function body, because freeing it is what guarantees that
// queued lines are on disk; normal mode is read after that point, test mode also while the log is
// alive. The order of these levels is the order in which the routing test sends its lines.
const int kLevels[] = {0, 1, 2, 256};

std::string LevelLine(int level) { return "level " + std::to_string(level) + "\r\n"; }

// Walks kLevels, not the set, so the text comes out in sending order; a level absent from kLevels
// would be left out silently.
std::string LinesOf(const std::set<int>& levels) {
  std::string s;
  for (int level : kLevels)
    if (levels.count(level)) s += LevelLine(level);
  return s;
}

struct RoutingCase {
  bool testMode;
  int configured;
  std::set<int> shortLog, fullLog;
};

TEST(TitleLog, RoutesEachLevelByModeAndConfiguredLevel) {
  const std::set<int> all = {0, 1, 2, 256};
  // In normal mode a level is written when it is at most the configured one: 1 lets 0 and 1
  // through, -1 nothing. In test mode the full log takes all four levels whatever is configured,
  // and the short log takes just 256, or nothing at -1.
  const RoutingCase cases[] = {
      {false, -1, {}, {}},
      {false, 0, {0}, {}},
      {false, 1, {0, 1}, {}},
      {false, 2, {0, 1, 2}, {}},
      {false, 256, all, {}},
      {true, -1, {}, all},
      {true, 0, {256}, all},
      {true, 2, {256}, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.testMode ? "test" : "normal") + " mode, level " + std::to_string(c.configured));
    TScratchDir dir;
    const std::string shortName = dir / "logs/titles.log", fullName = dir / "logs/titles.full_log";
    {
      TTitleLogThread log(c.configured, shortName, c.testMode);
      std::set<int> sent;
      for (int level : kLevels) {
        log.Log(level, "level " + std::to_string(level));
        sent.insert(level);
        if (c.testMode) {
          // Synchronous: both files hold every line routed to them when Log returns.
          std::set<int> s, f;
          for (int l : sent) {
            if (c.shortLog.count(l)) s.insert(l);
            if (c.fullLog.count(l)) f.insert(l);
          }
          EXPECT_EQ(ReadAll(shortName), LinesOf(s)) << "after level " << level;
          EXPECT_EQ(ReadAll(fullName), LinesOf(f)) << "after level " << level;
        }
      }
    }
    EXPECT_EQ(ReadAll(shortName), LinesOf(c.shortLog));
    EXPECT_EQ(ReadAll(fullName), LinesOf(c.fullLog));
    // ReadAll gives empty text for an absent file too, so absence needs its own check.
    if (!c.testMode) {
      EXPECT_FALSE(Exists(fullName));
    }
    if (c.shortLog.empty()) {
      EXPECT_FALSE(Exists(shortName));
    }
  }
}

TEST(TitleLog, FullLogNameReplacesTheExtensionOfTheFileNamePart) {
  // Only the last extension after the last slash counts: the dot in logs.d is left alone, tar.gz
  // loses just gz, and a trailing dot is replaced, not doubled.
  const std::pair<std::string, std::string> cases[] = {
      {"/logs/titles.log", "/logs/titles.full_log"},
      {"/logs/titles", "/logs/titles.full_log"},
      {"/logs.d/titles", "/logs.d/titles.full_log"},
      {"/logs/titles.tar.gz", "/logs/titles.tar.full_log"},
      {"titles.", "titles.full_log"},
      {"", ".full_log"},
  };
  for (const auto& c : cases) EXPECT_EQ(FullLogFileName(c.first), c.second) << c.first;
}

// Runs the body in dir as the current folder.
template <class F>
void InFolder(const std::string& dir, F body) {
  // The current folder belongs to the whole process, so it is put back before returning. A failed
  // ASSERT leaves this function but not the calling test.
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(::chdir(here), 0);
}

TEST(TitleLog, WithoutANameOnlyTheTestModeFullLogIsWrittenInTheCurrentFolder) {
  for (bool testMode : {false, true}) {
    SCOPED_TRACE(testMode ? "test mode" : "normal mode");
    TScratchDir dir;
    InFolder(dir.path(), [testMode] {
      TTitleLogThread log(0, "", testMode);
      log.Log(0, "zero");
      log.Log(256, "test");
    });
    if (testMode) {
      EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{".full_log"});
      EXPECT_EQ(ReadAll(dir / ".full_log"), "zero\r\ntest\r\n");
    } else {
      EXPECT_TRUE(ListDir(dir.path()).empty());
    }
  }
}

TEST(TitleLog, LinesQueuedJustBeforeTheFreeAreOnDiskAfterIt) {
  TScratchDir dir;
  std::string expected;
  {
    TTitleLogThread log(2, dir / "titles.log", false);
    for (int i = 0; i < 20000; ++i) {
      std::string line = "update " + std::to_string(i) + std::string(i % 50, '.');
      log.Log(i % 3, line);
      expected += line + "\r\n";
    }
  }
  EXPECT_EQ(ReadAll(dir / "titles.log"), expected);
  EXPECT_FALSE(Exists(dir / "titles.full_log"));
}

TEST(TitleLog, InTestModeBothLogsRotateAndKeepTheirOwnRotatedFiles) {
  TScratchDir dir;
  // Half the queue, so every chunk goes out in one flush; twenty chunk lines take a file
  // past its limit.
  const std::string chunk(TLogThread::LogQueueSize / 2, 'c');
  const std::string marker = "only in the full log";
  // Twenty chunks take a file past its limit, so 45 give two rotations and leave about five in the
  // live file. The byte totals below rely on no rotated file having been dropped.
  const int chunks = 45;
  {
    TTitleLogThread log(0, dir / "titles.log", true);
    for (int i = 0; i < chunks; ++i) {
      // In test mode 256 goes to both logs and 0 to the full one alone, so the marker tells the
      // two sets of files apart.
      log.Log(256, chunk);
      log.Log(0, marker);
    }
  }
  // Rotation replaces the extension of the short log's name but adds to the full log's; otherwise
  // both logs would claim titles.tx1.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"titles.full_log", "titles.full_log.tx1",
                                                           "titles.full_log.tx2", "titles.log", "titles.tx1",
                                                           "titles.tx2"}));
  const size_t chunkLine = chunk.size() + 2, markerLine = marker.size() + 2;
  size_t shortBytes = 0, fullBytes = 0;
  for (const char* n : {"titles.log", "titles.tx1", "titles.tx2"}) {
    std::string text = ReadAll(dir / n);
    EXPECT_EQ(text.find(marker), std::string::npos) << n;
    shortBytes += text.size();
  }
  for (const char* n : {"titles.full_log", "titles.full_log.tx1", "titles.full_log.tx2"}) {
    std::string text = ReadAll(dir / n);
    EXPECT_NE(text.find(marker), std::string::npos) << n;
    if (std::string(n) != "titles.full_log") {
      EXPECT_GT(text.size(), size_t(TLogThread::LogFileLimit)) << n;
    }
    fullBytes += text.size();
  }
  // Two rotations each, so all three generations of both logs are still there whole.
  EXPECT_EQ(shortBytes, chunks * chunkLine);
  EXPECT_EQ(fullBytes, chunks * (chunkLine + markerLine));
}

TEST(TitleLog, TimeStampIsDayMonthYearAndTimeWithMilliseconds) {
  // Fields are zero padded, 45 milliseconds to 045, and the last value of each time does not
  // appear in the text.
  const std::pair<platform::TLocalTime, std::string> cases[] = {
      {{2024, 3, 5, 7, 8, 9, 45, 2}, "05.03.2024 07:08:09:045"},
      {{2023, 12, 31, 23, 59, 59, 999, 0}, "31.12.2023 23:59:59:999"},
      {{2024, 1, 1, 0, 0, 0, 0, 1}, "01.01.2024 00:00:00:000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatLogTimeStamp(c.first), c.second);
  EXPECT_TRUE(std::regex_match(LogTimeStamp(), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3})")));
}

}  // namespace
}  // namespace zqn
