// Rotation of the log files: when a file is rotated, the names its generations get under
// each scheme, pruning, archives, and the patterns that find the rotated files.
#include "common.lib/QueuedWriteFile.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common.lib/ForeignHold.h"
#include "common.lib/test_files.h"

namespace zqn {
namespace {

using namespace testing_files;

constexpr int32_t kLimit = 10;

// The text of generation k: longer than kLimit, so each one fills a file.
std::string Gen(int k) { return "g" + std::to_string(k) + std::string(kLimit, '.'); }

std::string Squeeze(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
  return s;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p; !from.empty() && (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
  return s;
}

std::string Today() { return FormatDateYYYYMMDD(NowDateTime()); }

// The folder as "name=content" and, for archives, "name:item=content" lines, sorted, with
// the dots of the generation texts squeezed out and today's date written as {d}.
std::vector<std::string> Snapshot(const TScratchDir& dir) {
  std::vector<std::string> out;
  for (const std::string& name : ListDir(dir.path())) {
    const std::string path = dir / name;
    if (EndsWith(name, ".zip")) {
      for (const auto& item : ZipItems(path)) out.push_back(name + ":" + item.first + "=" + Squeeze(item.second));
    } else {
      out.push_back(name + "=" + Squeeze(ReadAll(path)));
    }
  }
  for (std::string& s : out) s = Replace(s, Today(), "{d}");
  std::sort(out.begin(), out.end());
  return out;
}

// The old naming after `gens` rotations, keeping n: .tx1 the newest.
std::vector<std::string> OldNaming(const std::string& stem, int n, int gens) {
  std::vector<std::string> v;
  for (int i = 1; i <= n && i <= gens; ++i) v.push_back(stem + ".tx" + std::to_string(i) + "=g" + std::to_string(gens + 1 - i));
  std::sort(v.begin(), v.end());
  return v;
}

struct RotationCase {
  const char* what;
  std::string file;
  int32_t archives;
  TQueuedWriteFileOptions options;
  int gens;
  std::vector<std::string> want;
};

// Each generation is one synchronous Write that takes the file past its limit, so the
// flush ends with a rotation.
TEST(Rotation, SequencesOfEachScheme) {
  const RotationCase cases[] = {
      {"bak", "titles.log", 0, {qwfoTestMode}, 3, {"titles.log.bak=g3"}},
      {"negative count is bak", "titles.log", -2, {qwfoTestMode}, 3, {"titles.log.bak=g3"}},
      {"bak makes no archive", "titles.log", 0, {qwfoTestMode, qwfoZip}, 3, {"titles.log.bak=g3"}},
      {"old N=1", "titles.log", 1, {qwfoTestMode}, 3, {"titles.tx1=g3"}},
      {"old N=2", "titles.log", 2, {qwfoTestMode}, 3, {"titles.tx1=g3", "titles.tx2=g2"}},
      {"old N=10", "titles.log", 10, {qwfoTestMode}, 12, OldNaming("titles", 10, 12)},
      {"old N=100", "titles.log", 100, {qwfoTestMode}, 101, OldNaming("titles", 100, 101)},
      {"old, no extension", "titles", 2, {qwfoTestMode}, 2, {"titles.tx1=g2", "titles.tx2=g1"}},
      {"old, whole name kept", "titles.log", 2, {qwfoTestMode, qwfoAppendArchiveExt}, 3,
       {"titles.log.tx1=g3", "titles.log.tx2=g2"}},
      {"old zip", "titles.log", 2, {qwfoTestMode, qwfoZip}, 3,
       {"titles.tx1.zip:titles.log=g3", "titles.tx2.zip:titles.log=g2"}},
      {"new, one day", "titles.log", 3, {qwfoTestMode, qwfoNewNaming}, 3,
       {"titles.{d}.log=g1", "titles.{d}_1.log=g2", "titles.{d}_2.log=g3"}},
      // The oldest name sorts first and is pruned; the newest takes the freed plain name.
      {"new, pruned", "titles.log", 2, {qwfoTestMode, qwfoNewNaming}, 3, {"titles.{d}.log=g3", "titles.{d}_1.log=g2"}},
      {"new N=1", "titles.log", 1, {qwfoTestMode, qwfoNewNaming}, 3, {"titles.{d}.log=g3"}},
      {"new, no extension", "titles", 2, {qwfoTestMode, qwfoNewNaming}, 1, {"titles.{d}=g1"}},
      {"new zip", "titles.log", 2, {qwfoTestMode, qwfoNewNaming, qwfoZip}, 3,
       {"titles.{d}.log.zip:titles.{d}.log=g1", "titles.{d}.log.zip:titles.{d}_1.log=g2",
        "titles.{d}.log.zip:titles.{d}_2.log=g3"}},
      {"new zip, no extension", "titles", 2, {qwfoTestMode, qwfoNewNaming, qwfoZip}, 2,
       {"titles.{d}.zip:titles.{d}=g1", "titles.{d}.zip:titles.{d}_1=g2"}},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    auto f = TQueuedWriteFile::Create(dir / c.file, kLimit, c.archives, 64, c.options);
    for (int k = 1; k <= c.gens; ++k) f->Write(Gen(k).data(), static_cast<int32_t>(Gen(k).size()));
    EXPECT_EQ(Snapshot(dir), c.want);
    // The next bytes start a new file under the log's own name.
    f->Write("new", 3);
    EXPECT_EQ(ReadAll(dir / c.file), "new");
  }
}

struct DatedCase {
  const char* what;
  TQueuedWriteFileOptions options;
  int32_t archives;
  std::vector<std::string> plain;  // rotated files there before
  std::vector<std::string> zips;   // archives there before, each with one item per name
  std::vector<std::string> want;
};

// A log begun on 15 March 2024 (its last write) is rotated by the first flush of a later
// day, before the new bytes go to a new file.
TEST(Rotation, DatedNamesBesideOlderFiles) {
  const DatedCase cases[] = {
      {"prune the oldest, take the first free name", {qwfoTestMode, qwfoNewNaming}, 3,
       {"titles.20240313.log", "titles.20240314.log", "titles.20240315.log"}, {},
       {"titles.20240314.log=old", "titles.20240315.log=old", "titles.20240315_1.log=log", "titles.log=new"}},
      {"a gap is filled", {qwfoTestMode, qwfoNewNaming}, 5, {"titles.20240315.log", "titles.20240315_2.log"}, {},
       {"titles.20240315.log=old", "titles.20240315_1.log=log", "titles.20240315_2.log=old", "titles.log=new"}},
      {"into the day's archive", {qwfoTestMode, qwfoNewNaming, qwfoZip}, 3, {},
       {"titles.20240314.log.zip:titles.20240314.log", "titles.20240315.log.zip:titles.20240315.log"},
       {"titles.20240314.log.zip:titles.20240314.log=old", "titles.20240315.log.zip:titles.20240315.log=old",
        "titles.20240315.log.zip:titles.20240315_1.log=log", "titles.log=new"}},
      {"first archive of the day", {qwfoTestMode, qwfoNewNaming, qwfoZip}, 3, {}, {},
       {"titles.20240315.log.zip:titles.20240315.log=log", "titles.log=new"}},
      {"by date without new naming", {qwfoTestMode, qwfoSwitchByDate}, 2, {"titles.tx1"}, {},
       {"titles.log=new", "titles.tx1=log", "titles.tx2=old"}},
  };
  for (const DatedCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    for (const std::string& p : c.plain) WriteAll(dir / p, "old");
    for (const std::string& z : c.zips) {
      size_t colon = z.find(':');
      MakeZip(dir / z.substr(0, colon), {{z.substr(colon + 1), "old"}});
    }
    WriteAll(dir / "titles.log", "log");
    SetLocalWriteTime(dir / "titles.log", {2024, 3, 15, 23, 59, 0, 0, 0});
    auto f = TQueuedWriteFile::Create(dir / "titles.log", 0, c.archives, 64, c.options);
    f->Write("new", 3);
    EXPECT_EQ(Snapshot(dir), c.want);
  }
}

TEST(Rotation, WhenAFileIsRotated) {
  TScratchDir dir;
  // Exactly the limit stays; one byte more rotates at the end of that flush.
  auto f = TQueuedWriteFile::Create(dir / "s.log", kLimit, 2, 64, {qwfoTestMode});
  f->Write("0123456789", 10);
  EXPECT_FALSE(Exists(dir / "s.tx1"));
  f->Write("+", 1);
  EXPECT_EQ(ReadAll(dir / "s.tx1"), "0123456789+");
  EXPECT_FALSE(Exists(dir / "s.log"));

  // A file already over the limit is rotated before anything is added to it.
  WriteAll(dir / "o.log", "older than this run");
  auto g = TQueuedWriteFile::Create(dir / "o.log", kLimit, 2, 64, {qwfoTestMode});
  g->Write("new", 3);
  EXPECT_EQ(ReadAll(dir / "o.tx1"), "older than this run");
  EXPECT_EQ(ReadAll(dir / "o.log"), "new");

  // Without a limit and without switching by date a file of another day just grows.
  WriteAll(dir / "n.log", "older than this run");
  SetLocalWriteTime(dir / "n.log", {2024, 3, 14, 12, 0, 0, 0, 0});
  auto h = TQueuedWriteFile::Create(dir / "n.log", 0, 2, 64, {qwfoTestMode});
  h->Write("+", 1);
  EXPECT_EQ(ReadAll(dir / "n.log"), "older than this run+");
  EXPECT_FALSE(Exists(dir / "n.tx1"));

  // A limit of -1 switches by date: the same old file is rotated, however small.
  SetLocalWriteTime(dir / "n.log", {2024, 3, 14, 12, 0, 0, 0, 0});
  auto d = TQueuedWriteFile::Create(dir / "n.log", -1, 2, 64, {qwfoTestMode});
  d->Write("today", 5);
  EXPECT_EQ(ReadAll(dir / "n.tx1"), "older than this run+");
  EXPECT_EQ(ReadAll(dir / "n.log"), "today");
}

// A flush that rotates in the middle of the queued bytes goes on with the rest into the
// new file: in synchronous mode all of a long Write is on disk when it returns.
TEST(Rotation, FlushGoesOnIntoTheNewFile) {
  TScratchDir dir;
  std::string big(300000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  auto f = TQueuedWriteFile::Create(dir / "l.log", 100000, 999, 400000, {qwfoTestMode});
  EXPECT_EQ(f->Write(big.data(), static_cast<int32_t>(big.size())), 300000);
  std::string all;
  for (int g = 999; g >= 1; --g) {
    if (Exists(dir / ("l.tx" + std::to_string(g)))) all += ReadAll(dir / ("l.tx" + std::to_string(g)));
  }
  if (Exists(dir / "l.log")) all += ReadAll(dir / "l.log");
  EXPECT_EQ(all.size(), big.size());
  EXPECT_TRUE(all == big);
}

// Logs of realistic sizes into one day archive: each rotation reads the archive that the
// ones before it wrote, adds its item and writes it back; every item reads back whole.
TEST(Rotation, DayArchiveTakesLogsOfEverySize) {
  TScratchDir dir;
  const std::string day = Today();
  std::vector<std::pair<std::string, std::string>> want;
  uint32_t seed = 7;
  for (size_t size : {10000u, 100000u, 1000000u}) {
    // Lines of varying text, so that the items do not shrink to nearly nothing.
    std::string log;
    while (log.size() < size) {
      seed = seed * 1103515245u + 12345u;
      log += "line " + std::to_string(seed >> 8) + std::string(seed % 40, static_cast<char>('a' + seed % 26)) + "\r\n";
    }
    // The log is over its limit as the first flush finds it, and goes whole into the archive.
    WriteAll(dir / "d.log", log);
    auto f = TQueuedWriteFile::Create(dir / "d.log", 1000, 3, 64, {qwfoTestMode, qwfoZip, qwfoNewNaming});
    ASSERT_EQ(Put(f, "next\r\n"), 6);
    want.emplace_back(want.empty() ? "d." + day + ".log" : "d." + day + "_" + std::to_string(want.size()) + ".log",
                      log);
  }
  EXPECT_EQ(ZipItems(dir / ("d." + day + ".log.zip")), want);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"d." + day + ".log.zip", "d.log"}));
}

// Two writers of one log (two objects, or two processes): the second finds its file over
// the limit only after the first has rotated it. It leaves the new log alone instead of
// rotating it too, which would have pushed the generation just made out of the one kept.
TEST(Rotation, TwoWritersOfOneLogRotateItOnce) {
  TScratchDir dir;
  const std::string name = dir / "w.log";
  // b keeps its file open, so its handle still holds the log that a rotates.
  auto a = TQueuedWriteFile::Create(name, kLimit, 1, 64, {qwfoTestMode});
  auto b = TQueuedWriteFile::Create(name, kLimit, 1, 64, {qwfoTestMode, qwfoKeepOpened});
  EXPECT_EQ(Put(b, "b1\n"), 3);
  EXPECT_EQ(Put(a, "a1........\n"), 11);
  EXPECT_EQ(Put(a, "a2\n"), 3);
  EXPECT_EQ(Put(b, "b2\n"), 3);
  EXPECT_EQ(Put(b, "b3\n"), 3);
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(ReadAll(dir / "w.tx1"), "b1\na1........\nb2\n");
  EXPECT_EQ(ReadAll(name), "a2\nb3\n");
}

// A reader that holds the log open (an editor, a tail) does not stop the rotation, nor
// does the writer's own handle under qwfoKeepOpened: the log is renamed while both are
// open (on Windows every opener shares deletion for that), and no byte is lost.
TEST(Rotation, TheLogIsRotatedWhileASecondHandleHoldsItOpen) {
  for (TQueuedWriteFileOptions o : {TQueuedWriteFileOptions{qwfoTestMode},
                                    TQueuedWriteFileOptions{qwfoTestMode, qwfoKeepOpened}}) {
    SCOPED_TRACE(o.Bits());
    TScratchDir dir;
    WriteAll(dir / "r.log", "0123456789");
    platform::TFilePtr reader = platform::RealFileSystem().OpenShared(dir / "r.log");
    ASSERT_NE(reader, nullptr);
    auto f = TQueuedWriteFile::Create(dir / "r.log", kLimit, 2, 64, o);
    f->Write("+", 1);
    f->Write("new", 3);
    f = nullptr;
    EXPECT_EQ(ReadAll(dir / "r.tx1"), "0123456789+");
    EXPECT_EQ(ReadAll(dir / "r.log"), "new");
    // The reader still holds the same file, under its new name.
    ASSERT_TRUE(reader->SeekTo(0));
    char buf[32] = {};
    EXPECT_EQ(std::string(buf, static_cast<size_t>(reader->Read(buf, sizeof buf))), "0123456789+");
  }
}

// Through the writer thread, with many rotations: the generations kept are the most recent
// ones in their order, and nothing else is left in the folder once the object is gone, not
// even what a run that ended in the middle of a rotation had moved aside.
TEST(Rotation, GenerationsKeepTheirOrderAndNothingIsLeftAside) {
  TScratchDir dir;
  WriteAll(dir / "~m.log.7.del", "moved aside by an earlier run");
  const int lines = 3000;
  {
    auto f = TQueuedWriteFile::Create(dir / "m.log", 1000, 3, 4096, {});
    for (int i = 0; i < lines; ++i) Put(f, WriterLine(0, i));
  }
  std::vector<std::string> names = ListDir(dir.path());
  names.erase(std::remove(names.begin(), names.end(), "m.log"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"m.tx1", "m.tx2", "m.tx3"}));
  std::string kept =
      ReadAll(dir / "m.tx3") + ReadAll(dir / "m.tx2") + ReadAll(dir / "m.tx1") + ReadAll(dir / "m.log");
  // The writer takes bytes, not lines: a line that did not fit the ring at once can be
  // split by a rotation, so the oldest generation kept may start inside the line whose
  // head went with a deleted one.
  if (!kept.empty() && kept[0] != '<') kept.erase(0, kept.find('\n') + 1);
  std::istringstream in(kept);
  int next = -1;
  for (std::string line; std::getline(in, line);) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "<%d:%d:", &t, &i), 2) << line;
    if (next >= 0) {
      EXPECT_EQ(i, next) << "generations out of order";
    }
    EXPECT_EQ(line + "\n", WriterLine(0, i));
    next = i + 1;
  }
  EXPECT_EQ(next, lines);
}

struct HeldCase {
  const char* what;
  TQueuedWriteFileOptions options;
  int32_t archives;
  std::vector<std::string> older;  // "name=content" there before, ".zip" ones as archives of r.log
  const char* held;
  std::vector<std::string> rotated;  // the folder once the hold is gone and the log rotated
};

// Another program holds a file that the rotation would move. Every file stays as it was
// (none lost, none shifted), the log grows on, and its owner is told once; once the hold
// is gone the next flush rotates. Told again when the next rotation is held once more.
TEST(Rotation, AHeldFileLeavesEveryFileAsItWas) {
  const HeldCase cases[] = {
      {"old naming, the log held", {qwfoTestMode}, 2, {"r.tx1=old1", "r.tx2=old2"}, "r.log",
       {"r.log=c", "r.tx1=0123456789+a<notice>b", "r.tx2=old1"}},
      {"old naming, a generation held", {qwfoTestMode}, 2, {"r.tx1=old1", "r.tx2=old2"}, "r.tx1",
       {"r.log=c", "r.tx1=0123456789+a<notice>b", "r.tx2=old1"}},
      {"bak, the log held", {qwfoTestMode}, 0, {"r.log.bak=old1"}, "r.log", {"r.log.bak=0123456789+a<notice>b", "r.log=c"}},
      {"old zip, the log held", {qwfoTestMode, qwfoZip}, 2, {"r.tx1.zip=old1", "r.tx2.zip=old2"}, "r.log",
       {"r.log=c", "r.tx1.zip:r.log=0123456789+a<notice>b", "r.tx2.zip:r.log=old1"}},
      // The day's oldest file is pruned before the log moves: it comes back.
      {"new naming, the log held", {qwfoTestMode, qwfoNewNaming}, 2, {"r.20240101.log=old1", "r.20240102.log=old2"},
       "r.log", {"r.20240102.log=old2", "r.log=c", "r.{d}.log=0123456789+a<notice>b"}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    for (const std::string& o : c.older) {
      const size_t eq = o.find('=');
      const std::string name = o.substr(0, eq), content = o.substr(eq + 1);
      if (EndsWith(name, ".zip")) {
        MakeZip(dir / name, {{"r.log", content}});
      } else {
        WriteAll(dir / name, content);
      }
    }
    WriteAll(dir / "r.log", "0123456789+");
    std::vector<std::string> before = Snapshot(dir);
    auto fs = std::make_shared<TFaultFileSystem>();
    std::vector<std::string> notices;
    auto f = TQueuedWriteFile::Create(dir / "r.log", kLimit, c.archives, 64, c.options, nullptr, fs,
                                      [&](const std::string& notice) {
                                        notices.push_back(notice);
                                        return std::string("<notice>");
                                      });
    {
      TForeignHold hold(*fs, dir / c.held);
      // Both flushes find the log over its limit and try.
      EXPECT_EQ(Put(f, "a"), 1);
      EXPECT_EQ(Put(f, "b"), 1);
      for (std::string& s : before)
        if (s.rfind("r.log=", 0) == 0) s = "r.log=0123456789+a<notice>b";
      EXPECT_EQ(Snapshot(dir), before);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find("\"" + dir / c.held + "\" cannot be moved"), std::string::npos) << notices[0];
    }
    EXPECT_EQ(Put(f, "c"), 1);
    EXPECT_EQ(Snapshot(dir), c.rotated);
    EXPECT_EQ(notices.size(), 1u);
    TForeignHold again(*fs, dir / "r.log");
    EXPECT_EQ(Put(f, "0123456789"), 10);
    EXPECT_EQ(notices.size(), 2u);
  }
}

TEST(Rotation, ArchiveMasks) {
  struct {
    const char* file;
    int32_t archives;
    TQueuedWriteFileOptions options;
    const char* want;
  } cases[] = {
      {"titles.log", 0, {}, "titles.log.bak"},
      {"titles.log", 0, {qwfoZip, qwfoNewNaming}, "titles.log.bak"},
      {"titles.log", -1, {}, "titles.tx?"},
      {"titles.log", 9, {}, "titles.tx?"},
      {"titles.log", 10, {}, "titles.tx??"},
      {"titles.log", 99, {}, "titles.tx??"},
      {"titles.log", 100, {}, "titles.tx???"},
      {"titles.log", 2000, {}, "titles.tx???"},
      {"titles.log", 2, {qwfoZip}, "titles.tx?.zip"},
      {"titles.log", 100, {qwfoZip}, "titles.tx???.zip"},
      {"titles.log", 2, {qwfoNewNaming}, "titles.*.log"},
      {"titles.log", 2, {qwfoNewNaming, qwfoZip}, "titles.*.log.zip"},
      {"titles", 2, {}, "titles.tx?"},
      {"titles", 2, {qwfoNewNaming}, "titles.*"},
      {"titles.log", 2, {qwfoAppendArchiveExt}, "titles.log.tx?"},
  };
  TScratchDir dir;
  for (const auto& c : cases) {
    TQueuedWriteFileOptions o = c.options;
    o.Include(qwfoTestMode);
    TIntf<TQueuedWriteFile> f(new TQueuedWriteFile(dir / c.file, 0, c.archives, 16, o));
    EXPECT_EQ(f->ArchiveLogFilesMask(), dir / c.want) << c.file << " " << c.archives << " " << int(c.options.Bits());
  }
}

TEST(EnumFiles, ListsFilesAndFoldersThatMatch) {
  TScratchDir dir;
  for (const char* n : {"a.tx1", "a.tx22", "a.log", "b.tx2"}) WriteAll(dir / n, "");
  std::filesystem::create_directory(dir / "a.tx3");
  std::vector<std::string> files{"stale"};
  EXPECT_EQ(EnumFiles(dir / "a.tx?", &files), 2);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{dir / "a.tx1", dir / "a.tx3"}));
  EXPECT_EQ(EnumFiles(dir / "*.tx*", &files), 4);
  EXPECT_EQ(EnumFiles(dir / "none/*", &files), 0);
  EXPECT_TRUE(files.empty());
  try {
    EnumFiles(dir / "*", nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("Assertion failure (common.lib/fileutls, line ", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace zqn
