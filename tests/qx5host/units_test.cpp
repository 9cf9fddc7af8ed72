// The host tool's units without the plug-in: the filters at their exact bounds, each
// summary figure and the comparison with and without its index, over the sample
// session's updates and the title documents checked in for them (what the plug-in
// sends for each), and the options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "WholeFile.h"
#include "cli/Options.h"
#include "compare/Compare.h"
#include "compare/OutFolder.h"
#include "summary/Filters.h"
#include "summary/Summary.h"
#include "updates/Updates.h"

namespace fs = std::filesystem;
using namespace qx5host;
using ::testing::HasSubstr;

namespace {

const std::string kSamples = QX5HOST_SAMPLES;
const std::string kDocuments = std::string(ZQN_TEST_DATA) + "/qx5host/session";

// The sample session as a replay left it: each update delivered with its documents.
struct TSampleReplay {
  std::vector<TUpdate> Updates;
  std::vector<TOutcome> Outcomes;
  TSampleReplay() {
    xmlInitParser();
    std::vector<std::string> errors, none;
    for (const std::string& path : CollectUpdateFiles({kSamples}, &errors, &none)) {
      TUpdate u;
      std::string error;
      if (ReadUpdate(path, &u, &error)) Updates.push_back(std::move(u));
    }
    Outcomes = NewOutcomes(Updates);
    for (TOutcome& o : Outcomes) {
      TTitleCommand c;
      c.SendTitle = zqn::testfiles::ReadAll(kDocuments + "/" + o.OutStem + ".send.xml");
      c.ItvTitle = zqn::testfiles::ReadAll(kDocuments + "/" + o.OutStem + ".itv.xml");
      o.Commands.push_back(c);
      o.State = TState::Delivered;
    }
  }
  // Shows only the updates the filter lets through.
  void Filter(const TFilter& f) {
    for (TOutcome& o : Outcomes) o.Shown = Shows(f, o);
  }
};

TFilter Bounds(const std::string& from, const std::string& to) {
  TFilter f;
  std::string error;
  if (!from.empty()) {
    EXPECT_TRUE(ParseTimeBound("--from", from, false, &f.From, &error)) << from;
  }
  if (!to.empty()) {
    EXPECT_TRUE(ParseTimeBound("--to", to, true, &f.To, &error)) << to;
  }
  return f;
}

std::vector<unsigned> ShownSeqs(const TSampleReplay& r) {
  std::vector<unsigned> s;
  for (const TOutcome& o : r.Outcomes)
    if (o.Shown) s.push_back(o.Seq);
  return s;
}

// Updates 20 (12:58:10), 21 (13:02:47) and 22 (13:02:50) around the bounds.
TEST(HostToolFilters, TimeBoundsHoldExactlyToTheSecondMinuteAndDate) {
  TSampleReplay r;
  const struct {
    const char* from;
    const char* to;
    std::vector<unsigned> around;  // which of 20, 21, 22 are shown
  } cases[] = {
      {"", "13:02", {20, 21, 22}},         // a minute takes all of its seconds
      {"", "13:02:47", {20, 21}},          // to the second, inclusive
      {"", "13:02:46", {20}},
      {"13:02:47", "", {21, 22}},          // from its bound on
      {"13:02:48", "", {22}},
      {"13:02", "13:02", {21, 22}},
      {"2026-12-22 13:02:47", "2026-12-22 13:02:50", {21, 22}},
      {"2026-12-23 00:00", "", {}},        // another day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    r.Filter(Bounds(c.from, c.to));
    std::vector<unsigned> around;
    for (unsigned seq : ShownSeqs(r))
      if (seq >= 20 && seq <= 22) around.push_back(seq);
    EXPECT_EQ(around, c.around);
  }
}

TEST(HostToolFilters, BoundsThatNameNoMomentAreRefused) {
  for (const char* bad : {"24:00", "12:60", "12:00:60", "12:0", "2026-13-01 12:00", "2026-02-29 12:00",
                          "2026-04-31 12:00", "2026-12-22", "2026-12-22 12"}) {
    std::string bound, error;
    EXPECT_FALSE(ParseTimeBound("--from", bad, false, &bound, &error)) << bad;
    EXPECT_THAT(error, HasSubstr("--from needs the till's time")) << bad;
  }
  std::string bound, error;
  EXPECT_TRUE(ParseTimeBound("--to", "2028-02-29 23:59", true, &bound, &error));
  EXPECT_EQ(bound, "2028-02-29T23:59:59");
}

TEST(HostToolFilters, ATimeOfDayTakesTheSessionsDayAcrossMidnight) {
  TUpdate evening, night;
  evening.Time = "2026-12-22T23:20:00";
  night.Time = "2026-12-23T00:02:00";
  const std::vector<TUpdate> session = {evening, night};
  const struct {
    const char* from;
    const char* to;
    std::string resolvedFrom, resolvedTo;
  } cases[] = {
      {"23:30", "", "2026-12-22T23:30:00", ""},
      {"23:30", "00:30", "2026-12-22T23:30:00", "2026-12-23T00:30:59"},
      {"00:01", "", "2026-12-23T00:01:00", ""},
      {"", "23:30", "", "2026-12-22T23:30:59"},
  };
  for (const auto& c : cases) {
    TFilter f = Bounds(c.from, c.to);
    std::string error;
    ASSERT_TRUE(ResolveTimeBounds(&f, session, &error)) << error;
    EXPECT_EQ(f.From, c.resolvedFrom) << c.from;
    EXPECT_EQ(f.To, c.resolvedTo) << c.to;
  }
  TFilter backwards = Bounds("2026-12-23 00:30", "2026-12-22 23:30");
  std::string error;
  EXPECT_FALSE(ResolveTimeBounds(&backwards, session, &error));
  EXPECT_THAT(error, HasSubstr("--from comes after --to"));
}

// The summary's figures, as the documents mean them, over the whole sample session and
// over parts of it.
std::map<std::string, std::string> FigureMap(const TSummary& s) {
  std::map<std::string, std::string> m;
  auto add = [&](const std::string& who, const TPersonFigures& p) {
    for (const TFigureRow& row : kFigureRows) {
      const TFigure& f = p.*row.Member;
      if (f.Count) m[who + ": " + row.Label] = std::to_string(f.Count) + " " + (f.HasSum ? Money(f.Sum) : "-");
    }
    for (const auto& [kind, f] : p.Payments) m[who + ": paid " + kind] = std::to_string(f.Count) + " " + Money(f.Sum);
  };
  for (const auto& [name, p] : s.Waiters) add("waiter " + name, p);
  for (const auto& [name, p] : s.Managers) add("manager " + name, p);
  add("all", s.All);
  return m;
}

TEST(HostToolSummary, EachFigureMeansWhatTheDocumentsSay) {
  TSampleReplay r;
  const struct {
    const char* filter;  // "" the whole session, else --from,--to
    const char* from;
    const char* to;
    std::map<std::string, std::string> figures;  // a figure that must read so ("" absent)
  } cases[] = {
      {"whole", "", "",
       {
           // The lunch-hour discount changed from -1.79 to -2.37 with the dessert: it
           // counts once with its latest sum; the staff discount -4.20 beside it.
           {"all: discounts", "2 -6.57"},
           {"waiter Lena Park: discounts", "2 -6.57"},
           // Table 9's closed order carries its discount in two receipt documents' order.
           {"all: receipts", "3 62.53"},
           // The receipt deleted at 13:14 takes its cash payment back; the new one pays again.
           {"waiter Lena Park: paid Cash", "1 12.90"},
           {"waiter Lena Park: receipts deleted", "1 12.90"},
           {"manager Greta Holm: receipts deleted", "1 12.90"},
           {"all: voided or deleted lines", "1 4.50"},
           {"waiter Tom Reyes: paid Cash (prepayment)", "1 20.00"},
           {"all: cash-drawer openings", "2 -"},
       }},
      // The discount added at 12:38 is not counted in a window after it; the one added at
      // 13:06 is.
      {"window", "13:00", "13:15",
       {{"all: discounts", "1 -4.20"}, {"all: receipts", "2 34.23"}, {"waiter Lena Park: receipts deleted", "1 12.90"}}},
      // A window that ends before the deletion keeps the receipt and its payment.
      {"before the deletion", "13:10", "13:13",
       {{"all: receipts", "1 12.90"}, {"all: paid Cash", "1 12.90"}, {"all: receipts deleted", ""}}},
      // A window with the deletion only: the deleted receipt was not counted, so nothing
      // is taken back, and the deletion still counts for the receipt's waiter.
      {"the deletion only", "13:14:05", "13:14:05",
       {{"all: receipts", ""}, {"all: paid Cash", ""}, {"waiter Lena Park: receipts deleted", "1 12.90"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    r.Filter(Bounds(c.from, c.to));
    const std::map<std::string, std::string> figures = FigureMap(Summarise(r.Outcomes));
    for (const auto& [figure, value] : c.figures) {
      auto it = figures.find(figure);
      EXPECT_EQ(it == figures.end() ? std::string() : it->second, value) << figure;
    }
  }
}

TEST(HostToolSummary, EventsAreMarkedOnTheUpdateWhereTheyHappened) {
  TSampleReplay r;
  const TSummary s = Summarise(r.Outcomes);
  std::map<unsigned, std::vector<std::string>> expected = {
      {16, {"discount"}}, {24, {"void"}}, {25, {"discount"}}, {40, {"prepayment"}}};
  EXPECT_EQ(s.Marks, expected);
  // The drawer of 13:12:33 opened 74 s after the receipt of 13:12:31 instead of 2 s.
  r.Updates[32].Time = "2026-12-22T13:13:45";
  EXPECT_EQ(Summarise(r.Outcomes).Marks[33], std::vector<std::string>{"drawer-no-sale"});
}

// What a later update carries again, and who a deletion belongs to.
TEST(HostToolSummary, AChangeCarriedAgainCountsOnceAndADeletionForTheReceiptsWaiter) {
  TSampleReplay r;
  // The void's update twice over (a later update whose last change is still the void).
  std::vector<TOutcome> outcomes(r.Outcomes.begin(), r.Outcomes.begin() + 24);
  outcomes.push_back(r.Outcomes[23]);
  outcomes.back().Seq = 25;
  EXPECT_EQ(FigureMap(Summarise(outcomes))["all: voided or deleted lines"], "1 4.50");
  // The receipt deleted by another waiter's station still counts for the receipt's.
  TTitleCommand& deletion = r.Outcomes[33].Commands.front();
  for (size_t at; (at = deletion.SendTitle.find("Lena Park")) != std::string::npos;)
    deletion.SendTitle.replace(at, 9, "Tom Reyes");
  const std::map<std::string, std::string> figures = FigureMap(Summarise(r.Outcomes));
  EXPECT_EQ(figures.at("waiter Lena Park: receipts deleted"), "1 12.90");
  EXPECT_EQ(figures.count("waiter Tom Reyes: receipts deleted"), 0u);
}

// An update that brought no command is left out only on a field its text shows.
TEST(HostToolFilters, AnUndeliveredUpdateIsLeftOutOnlyOnWhatItsTextShows) {
  TUpdate unreadable;
  unreadable.Situation = 5;
  TOutcome o;
  o.Update = &unreadable;
  TFilter table;
  table.Table = "9";
  TFilter from = Bounds("13:00", "");
  EXPECT_TRUE(Shows(table, o));
  EXPECT_TRUE(Shows(from, o));
  unreadable.Tables = {"Table 4", "4"};
  unreadable.Time = "2026-12-22T12:00:00";
  EXPECT_FALSE(Shows(table, o));
  EXPECT_FALSE(Shows(from, o));
  // Delivered, a field it lacks leaves it out.
  TUpdate plain;
  o.Update = &plain;
  o.Commands.emplace_back();
  EXPECT_FALSE(Shows(table, o));
  EXPECT_FALSE(Shows(from, o));
}

// Writes the sample replay as an --out folder would hold it.
std::string OutFolder(const TSampleReplay& r, const std::string& what) {
  const std::string dir = (fs::temp_directory_path() / ("qx5host_units_" + what)).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteOutFolder(dir, false, false, r.Outcomes);
  return dir;
}

TEST(HostToolCompare, ItPairsByUpdateNumberWithItsIndexAndByFileNameWithout) {
  TSampleReplay r;
  const std::string dir = OutFolder(r, "compare");
  const struct {
    const char* change;
    size_t same, differ, missing;
  } cases[] = {
      {"nothing", 44, 0, 0},
      {"no index", 44, 0, 0},          // every update found by its file names
      {"one file less", 43, 0, 1},     // without its ITV document an update is missing
      {"a price changed", 42, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string change = c.change;
    if (change == "no index") fs::remove(dir + "/index.tsv");
    if (change == "one file less") fs::remove(dir + "/044-10.itv.xml");
    if (change == "a price changed") {
      std::string send = zqn::testfiles::ReadAll(dir + "/021-5.send.xml");
      send.replace(send.find("Price=\"11.50\""), 13, "Price=\"11.90\"");
      std::ofstream(dir + "/021-5.send.xml", std::ios::binary | std::ios::trunc) << send;
    }
    std::vector<TOutcome> outcomes = r.Outcomes;
    const TComparison cmp = CompareWithFolder(&outcomes, dir);
    EXPECT_EQ(cmp.Same, c.same);
    EXPECT_EQ(cmp.Differ, c.differ);
    EXPECT_EQ(cmp.Missing, c.missing);
  }
  fs::remove_all(dir);
}

TEST(HostToolCompare, AReferenceMadeWithAFilterPairsWithTheSameFilter) {
  TSampleReplay r;
  TFilter receipts;
  receipts.Situations = {5};
  r.Filter(receipts);
  const std::string dir = OutFolder(r, "filtered");
  std::vector<TOutcome> outcomes = r.Outcomes;
  TComparison cmp = CompareWithFolder(&outcomes, dir);
  EXPECT_EQ(cmp.Same, 4u);
  EXPECT_EQ(cmp.Differ + cmp.Missing, 0u);
  EXPECT_EQ(cmp.CountNote, "");
  r.Filter(TFilter());
  outcomes = r.Outcomes;
  cmp = CompareWithFolder(&outcomes, dir);
  EXPECT_EQ(cmp.Missing, 40u);
  EXPECT_THAT(cmp.CountNote, HasSubstr("holds 4 updates, this replay has 44"));
  fs::remove_all(dir);
}

TEST(HostToolOptions, EachOptionSetsItsFieldOrSaysWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // "" when the options are read
  } cases[] = {
      {{"--situation", "3-5,12", "--table=Table 4", "--from", "12:40", "--grep", "Visa", "d"}, ""},
      {{"--timeout", "0.5", "--number", "2", "--log-level", "256", "--sys", "A=b=c", "d"}, ""},
      {{"--", "--summary"}, ""},
      {{"--log-level", "3", "d"}, "--log-level is one of the levels the plug-in knows, 0, 1, 2 or 256, not '3'"},
      {{"--timeout", "-1", "d"}, "--timeout needs seconds between 0 and 86400, not '-1'"},
      {{"--sys", "=1", "d"}, "--sys needs NAME=VALUE, not '=1'"},
      {{"--summary=yes", "d"}, "option --summary takes no value"},
      {{"--out"}, "option --out needs a value"},
      {{"--table", "4", "--table", "5", "d"}, "--table is given twice; give it once"},
      {{"--raw", "d"}, "--raw goes with --out DIR"},
      {{"--from", "2026-12-22 13:00", "--to", "2026-12-22 12:00", "d"}, "--from comes after --to"},
      {{"--what", "d"}, "unknown option --what"},
      {{}, "no update files or folders given"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "qx5host");
    TOptions o;
    std::string error;
    EXPECT_EQ(ParseOptions(args, &o, &error), c.error.empty()) << error;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
  TOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"qx5host", "--situation", "3-5,12", "--table=Table 4", "--from", "12:40", "--to", "13:00",
                            "--sys", "A=b=c", "--log-level", "2", "--", "--x.xml"},
                           &o, &error));
  EXPECT_EQ(o.Filter.Situations, (std::set<int>{3, 4, 5, 12}));
  EXPECT_EQ(o.Filter.Table, "Table 4");
  EXPECT_EQ(o.Filter.From, "12:40:00");
  EXPECT_EQ(o.Filter.To, "13:00:59");
  EXPECT_EQ(o.Sys.at("#SYS#A"), "b=c");
  EXPECT_EQ(o.Own.at(1), "2");
  EXPECT_EQ(o.Inputs, std::vector<std::string>{"--x.xml"});
  // The usage lists each option from the same table, its help beside it and below.
  const std::string usage = Usage();
  EXPECT_THAT(usage, HasSubstr("\n  --plugin PATH      the plug-in to load (default: ZQNVidT beside qx5host)\n"));
  EXPECT_THAT(usage, HasSubstr("\n  --log FILE         the plug-in's own parameter 0 (its title log); in test mode the\n"
                               "                     default is title.log in the run's folder\n"));
  EXPECT_THAT(usage, HasSubstr("\n  --grep TEXT        only updates whose text or documents hold TEXT\n\nexit status:"));
}

}  // namespace
