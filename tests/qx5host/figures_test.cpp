// What loss prevention reads off a replay, through the real plug-in, on small sessions
// made for each case (tests/data/qx5host/figures/): each event counts once, where it
// happened and for whoever did it; the filters never hide an update that was not
// delivered; a comparison pairs the updates by their number and keeps the day's dates,
// times and ids apart; the page marks each event on its own card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kFigures = std::string(ZQN_TEST_DATA) + "/qx5host/figures";
const std::string kSamples = QX5HOST_SAMPLES;

TRun Replay(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--plugin", QX5HOST_PLUGIN});
  return RunTool(args, "FAULTS32_LOG_DIR=" + dir);
}

// The summary's figure lines as "BLOCK: LABEL COUNT SUM", blanks between words made one.
std::set<std::string> Figures(const std::string& out) {
  std::set<std::string> figures;
  std::string block;
  for (const std::string& l : Lines(out.substr(std::min(out.size(), out.find("summary: "))))) {
    if (l.compare(0, 2, "  ") != 0) {
      block = l.substr(0, l.find(" ("));
      continue;
    }
    figures.insert(block + ": " + std::regex_replace(l.substr(2), std::regex(" +"), " "));
  }
  return figures;
}

// The numbers of the updates the replay's lines show.
std::vector<int> Shown(const std::string& out) {
  std::vector<int> shown;
  const std::regex line("^ *[0-9]+ +[0-9]+  ");
  for (const std::string& l : Lines(out))
    if (std::regex_search(l, line)) shown.push_back(std::stoi(l));
  return shown;
}

// A row of filters and the updates they show.
struct TShownCase {
  std::vector<std::string> filters;
  std::vector<int> shown;
};

// Each update's marks on the page, by its number.
std::map<int, std::string> PageMarks(const std::string& page) {
  std::map<int, std::string> marks;
  const std::regex card("data-seq=\"([0-9]+)\"[^>]*data-marks=\"([^\"]*)\"");
  for (std::sregex_iterator i(page.begin(), page.end(), card), end; i != end; ++i)
    if (!(*i)[2].str().empty()) marks[std::stoi((*i)[1])] = (*i)[2];
  return marks;
}

// A split bill, two voids, a voided line with a priced modifier and a discount added
// before the order changed hands: each figure as the documents mean it.
TEST(LossPreventionFigures, EachEventCountsOnceForWhoeverDidIt) {
  const std::string dir = NewTempFolder("figures");
  const struct {
    const char* session;
    std::vector<std::string> filters;
    std::vector<std::string> present, absent;
  } cases[] = {
      // Each receipt its own amount and payments; the order's discount once.
      {"split-bill",
       {},
       {"all: receipts 2 21.33", "all: paid Visa 1 10.00", "all: paid Cash 1 11.33", "all: discounts 1 -2.37"},
       {}},
      // Two voids of the same dish and quantity, one update apart, by their own ids.
      {"two-voids", {}, {"all: voided or deleted lines 2 6.40", "manager Greta Holm: voided or deleted lines 2 6.40"}, {}},
      // The line's value with its priced modifier, as the till's void amount says.
      {"modifier-void", {}, {"all: voided or deleted lines 1 5.00"}, {}},
      // A discount belongs to whoever added it, when it was added.
      {"late-discount", {}, {"waiter Lena Park: discounts 1 -4.20", "manager Greta Holm: discounts 1 -4.20"},
       {"waiter Tom Reyes: discounts 1 -4.20"}},
      {"late-discount", {"--from", "13:30", "--to", "14:00"}, {}, {"all: discounts 1 -4.20", "waiter Tom Reyes: discounts 1 -4.20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session + (c.filters.empty() ? std::string() : " " + c.filters.front()));
    std::vector<std::string> args = {"--summary", kFigures + "/" + c.session};
    args.insert(args.begin(), c.filters.begin(), c.filters.end());
    const TRun r = Replay(dir, args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::set<std::string> figures = Figures(r.Out);
    for (const std::string& f : c.present) EXPECT_EQ(figures.count(f), 1u) << f << "\n" << r.Out;
    for (const std::string& f : c.absent) EXPECT_EQ(figures.count(f), 0u) << f << "\n" << r.Out;
  }
  fs::remove_all(dir);
}

// A receipt whose text is cut off is shown unless a filter excludes it on what its lines
// still say (its time, its table); the summary counts it and the output folder keeps it.
TEST(LossPreventionFigures, AnUndeliveredUpdateIsShownUnlessItsOwnTextLeavesItOut) {
  const std::string dir = NewTempFolder("undelivered");
  const std::string session = kFigures + "/undelivered";
  const TShownCase cases[] = {
      {{"--table", "9"}, {1, 2}},
      {{"--from", "13:00", "--to", "13:05"}, {1, 2}},
      {{"--from", "13:02:48"}, {}},
      {{"--table", "4"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters.front() + " " + c.filters[1]);
    std::vector<std::string> args = c.filters;
    args.push_back(session);
    const TRun r = Replay(dir, args);
    EXPECT_EQ(r.Status, 5) << r.Err;
    EXPECT_EQ(Shown(r.Out), c.shown) << r.Out;
    // "marked above" only when the line is above.
    EXPECT_EQ(r.Err.find("marked above") != std::string::npos, !c.shown.empty()) << r.Err;
    if (c.shown.empty()) {
      EXPECT_THAT(r.Err, HasSubstr("none of them shown by the filters"));
    }
  }
  const TRun summary = Replay(dir, {"--table", "9", "--summary", "--out", dir + "/out", session});
  EXPECT_THAT(summary.Out, HasSubstr("summary: 2 updates (1 not delivered), "));
  EXPECT_THAT(ReadAll(dir + "/out/index.tsv"), HasSubstr("2\t5\t002-5-cut-off.xml\tno\t-\t2026-12-22T13:02:47\n"));
  const TRun check = Replay(dir, {"--check", "--table", "9", session});
  EXPECT_THAT(check.Err, HasSubstr("2 updates checked, 1 finding"));
  fs::remove_all(dir);
}

// A dish moved from table 4 to 11 and an order moved from 4 to 6 belong to both tables.
TEST(LossPreventionFigures, ATransferBelongsToBothItsTables) {
  const std::string dir = NewTempFolder("transfers");
  const struct {
    const char* table;
    std::vector<int> shown;
  } cases[] = {{"4", {1, 2}}, {"Table 11", {1}}, {"6", {2}}};
  for (const auto& c : cases) {
    const TRun r = Replay(dir, {"--table", c.table, kSamples + "/028-8-combo-moved.xml", kSamples + "/029-20-order-moved.xml"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Shown(r.Out), c.shown) << c.table << "\n" << r.Out;
  }
  fs::remove_all(dir);
}

// A reference made with a filter compares with the same filter; against another day's
// reference the one real difference stands out from the day's dates, times and ids; an
// index that cannot be read is said, not quietly replaced by file names.
TEST(LossPreventionFigures, AComparisonPairsByUpdateNumberAndKeepsTheDaysValuesApart) {
  const std::string dir = NewTempFolder("compare");
  ASSERT_EQ(Replay(dir, {"--out", dir + "/ref", "--situation", "3", kSamples}).Status, 0);
  TRun same = Replay(dir, {"--compare", dir + "/ref", "--situation", "3", kSamples});
  EXPECT_EQ(same.Status, 0) << same.Err;
  EXPECT_THAT(same.Err, HasSubstr("8 same, 0 differ, 0 missing"));
  TRun unfiltered = Replay(dir, {"--compare", dir + "/ref", kSamples});
  EXPECT_EQ(unfiltered.Status, 6);
  EXPECT_THAT(unfiltered.Err, HasSubstr("8 same, 0 differ, 36 missing; " + dir + "/ref holds 8 updates, this replay has 44"));

  // Last week's reference: the dates, times and ids of every update differ, one price too.
  fs::create_directories(dir + "/week");
  for (const char* name : {"021-5-card.xml", "022-9-quit.xml"}) {
    std::string text = ReadAll(kSamples + "/" + name);
    text = std::regex_replace(text, std::regex("2026-12-22"), "2026-12-29");
    text = std::regex_replace(text, std::regex("\\{E0000000-1222"), "{E0000000-1229");
    if (name[2] == '1') text.replace(text.find("price=\"1150\""), 12, "price=\"1190\"");
    std::ofstream(dir + "/week/" + name, std::ios::binary) << text;
  }
  ASSERT_EQ(Replay(dir, {"--out", dir + "/lastweek", kSamples + "/021-5-card.xml", kSamples + "/022-9-quit.xml"}).Status, 0);
  TRun week = Replay(dir, {"--compare", dir + "/lastweek", dir + "/week"});
  EXPECT_EQ(week.Status, 6);
  EXPECT_THAT(week.Out, ContainsPattern("\n  1  021-5-card.xml +differs: send /CloseCheck/CheckLines/CheckLine\\[1\\]/@Price: "
                                        "\"11.50\" before, \"11.90\" now\n +itv [^\n]*item_price[^\n]*\n +and [0-9]+ "
                                        "differences of the day's dates, times and ids\n  2  022-9-quit.xml +same but for "
                                        "the day's dates, times and ids \\([0-9]+\\)\n"));
  EXPECT_THAT(week.Err, HasSubstr("0 same, 1 same but for the day's dates, times and ids, 1 differ, 0 missing"));

  std::ofstream(dir + "/lastweek/index.tsv", std::ios::binary | std::ios::trunc) << "not an index\n";
  TRun unreadable = Replay(dir, {"--compare", dir + "/lastweek", dir + "/week"});
  EXPECT_EQ(unreadable.Status, 6);
  EXPECT_THAT(unreadable.Out, HasSubstr("index.tsv is not an index this tool can read, so the updates are "
                                        "paired by their file names"));
  fs::remove_all(dir);
}

#ifndef _WIN32
// A tab or line end in a file name keeps the index's rows and columns.
TEST(LossPreventionFigures, AFileNameWithATabOrLineEndKeepsTheIndex) {
  const std::string dir = NewTempFolder("tabs");
  fs::create_directories(dir + "/in");
  fs::copy_file(kSamples + "/002-21-login.xml", dir + "/in/002-21-log\tin.xml");
  fs::copy_file(kSamples + "/003-22-order-list.xml", dir + "/in/003-22-order\nlist.xml");
  ASSERT_EQ(Replay(dir, {"--out", dir + "/ref", dir + "/in"}).Status, 0);
  EXPECT_THAT(ReadAll(dir + "/ref/index.tsv"), HasSubstr("\n1\t21\t002-21-log\\tin.xml\tyes\t"));
  TRun again = Replay(dir, {"--compare", dir + "/ref", dir + "/in"});
  EXPECT_EQ(again.Status, 0) << again.Out << again.Err;
  EXPECT_THAT(again.Err, HasSubstr("2 same, 0 differ, 0 missing"));
  fs::remove_all(dir);
}
#endif

// Each event is marked on the card where it happened, with the marks a reader needs
// (a drawer with no receipt in the minute before, a receipt paid short, one with a
// prepayment); a deleted receipt, which carries no lines, is no false alarm.
TEST(LossPreventionFigures, ThePageMarksEachEventWhereItHappened) {
  const std::string dir = NewTempFolder("marks");
  ASSERT_EQ(Replay(dir, {"--html", dir + "/samples.html", kSamples}).Status, 0);
  const std::string samples = ReadAll(dir + "/samples.html");
  const std::map<int, std::string> expected = {{16, "discount"}, {18, "bill-cancelled"}, {24, "void"},
                                               {25, "discount"}, {28, "transfer"},       {29, "transfer"},
                                               {34, "receipt-deleted"}, {40, "prepayment"}};
  EXPECT_EQ(PageMarks(samples), expected);
  EXPECT_THAT(samples, Not(HasSubstr("the lines and discounts make")));
  // The index lists the marks too.
  EXPECT_THAT(samples, ContainsPattern("<tr class=\" marked\"><td><a href=\"#u40\">40</a></td>[^\n]*receipt with a prepayment"));

  ASSERT_EQ(Replay(dir, {"--html", dir + "/marks.html", kFigures + "/marks"}).Status, 0);
  const std::map<int, std::string> marks = {{1, "drawer-no-sale"}, {2, "discount paid-short"}};
  EXPECT_EQ(PageMarks(ReadAll(dir + "/marks.html")), marks);
  fs::remove_all(dir);
}

// Times without a date follow the session's own order across midnight.
TEST(LossPreventionFigures, TimesOfDayFollowTheSessionAcrossMidnight) {
  const std::string dir = NewTempFolder("midnight");
  const TShownCase cases[] = {
      {{"--from", "23:30"}, {2, 3}},
      {{"--from", "23:30", "--to", "00:30"}, {2, 3}},
      {{"--to", "23:40"}, {1, 2}},
      {{"--from", "2026-12-23 00:00"}, {3}},
      {{"--to", "23:30"}, {1}},
      {{"--from", "00:30"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.filters;
    args.push_back(kFigures + "/midnight");
    const TRun r = Replay(dir, args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Shown(r.Out), c.shown) << c.filters[1] << "\n" << r.Out;
    // A filter that matches nothing says so, with what the session holds.
    EXPECT_EQ(r.Err.find("the filters show none of the 3 updates; the session runs from 2026-12-22 23:20:00 to "
                         "2026-12-23 00:02:00") != std::string::npos,
              c.shown.empty())
        << r.Err;
  }
  fs::remove_all(dir);
}

// The tool's version is the project's, the one its version resource carries: the
// plug-in's own.
TEST(LossPreventionFigures, TheToolsVersionIsThePluginsVersion) {
  const TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--version"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.Out, m, std::regex("version ([0-9]+)\n"))) << r.Out;
  EXPECT_THAT(r.Out, ::testing::StartsWith("qx5host " + m[1].str() + "\n"));
}

}  // namespace
