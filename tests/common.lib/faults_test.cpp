// The queued write file when the file system fails: files that cannot be created, a disk
// that fills, renames and archives that fail, a writer thread that will not end. No caller
// waits for ever, and no byte that was accepted is lost or reordered.
#include "common.lib/QueuedWriteFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common.lib/test_files.h"

namespace zqn {
namespace {

using namespace testing_files;

std::string Ascending(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

// The message of the EFileStreamError that op raises ("" when it raises none).
std::string StreamError(const std::function<void()>& op) {
  try {
    op();
  } catch (const EFileStreamError& e) {
    return e.Message();
  }
  return "";
}

// Wakes the writer thread for another try (an empty Write signals it; with the queue full
// it may raise the recorded failure).
void Nudge(const TIntf<ITransportStream>& s) { StreamError([&] { Put(s, ""); }); }

// Polls cond (each call counts) until it holds or ms have passed.
TEST(QueuedWriteFileFaults, FileThatCannotBeCreated) {
  TScratchDir dir;
  const std::string name = dir / "c.log";
  auto fs = std::make_shared<TFaultFileSystem>();
  fs->FailOpen([](const std::string&) { return true; });

  // Synchronous: the failure reaches the caller; the bytes stay queued for the next flush.
  {
    auto f = TQueuedWriteFile::Create(name, 0, 2, 64, {qwfoTestMode}, nullptr, fs);
    std::string msg = StreamError([&] { Put(f, "one "); });
    EXPECT_NE(msg.find("Cannot create file \"" + name + "\""), std::string::npos) << msg;
    fs->FailOpen(nullptr);
    EXPECT_EQ(Put(f, "two"), 3);
    EXPECT_EQ(ReadAll(name), "one two");
  }
  std::remove(name.c_str());

  // Asynchronous: writes succeed while there is room. The caller that fills the queue is
  // waiting when the flush fails; it is woken and raises with the flush's message, or with
  // qwfoWriteFailIgnore drops what did not fit.
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignore" : "raise");
    fs->FailOpen([](const std::string&) { return true; });
    TQueuedWriteFileOptions o;
    if (ignore) o.Include(qwfoWriteFailIgnore);
    auto f = TQueuedWriteFile::Create(name, 0, 2, 16, o, nullptr, fs);
    EXPECT_EQ(Put(f, "12345"), 5);
    const std::string big = Ascending(40);
    if (ignore) {
      EXPECT_EQ(Put(f, big), 40);
    } else {
      EXPECT_NE(StreamError([&] { Put(f, big); }).find("Cannot create file"), std::string::npos);
    }
    // Once the file can be made, what was queued goes out in order.
    fs->FailOpen(nullptr);
    EXPECT_TRUE(WaitFor([&] {
      Nudge(f);
      return ReadAll(name).size() == 15;
    }));
    EXPECT_EQ(Put(f, "end"), 3);
    f = nullptr;
    EXPECT_EQ(ReadAll(name), "12345" + big.substr(0, 10) + "end");
    std::remove(name.c_str());
  }
}

TEST(QueuedWriteFileFaults, DiskThatFills) {
  TScratchDir dir;
  auto fs = std::make_shared<TFaultFileSystem>();

  // Synchronous: a short write keeps the rest queued quietly. Once the ring is full the
  // Write fails with the assertion instead of waiting for space nothing will free.
  {
    const std::string name = dir / "sync.log";
    fs->SetWriteBudget(5);
    auto f = TQueuedWriteFile::Create(name, 0, 2, 16, {qwfoTestMode}, nullptr, fs);
    EXPECT_EQ(Put(f, "abcdefghij"), 10);
    EXPECT_EQ(ReadAll(name), "abcde");
    EXPECT_EQ(Put(f, "klmnopqrst"), 10);
    try {
      Put(f, "u");
      ADD_FAILURE() << "a full ring in synchronous mode must fail";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message().rfind("Assertion failure (common.lib/QueuedWriteFile, line ", 0), 0u) << e.Message();
    }
    // A pass that finds the ring full fails so even when its flush gets through.
    fs->SetWriteBudget(-1);
    EXPECT_THROW(Put(f, "v"), EAssertionFailed);
    EXPECT_EQ(ReadAll(name), "abcdefghijklmnopqrst");
    EXPECT_EQ(Put(f, "w"), 1);
    EXPECT_EQ(ReadAll(name), "abcdefghijklmnopqrstw");
  }

  // Asynchronous: the caller waiting for space is released by the flush that could write
  // nothing and raises; after the disk has room again everything queued arrives.
  {
    const std::string name = dir / "async.log";
    fs->SetWriteBudget(5);
    auto f = TQueuedWriteFile::Create(name, 0, 2, 16, {}, nullptr, fs);
    const std::string big = Ascending(60);
    std::string msg = StreamError([&] { Put(f, big); });
    EXPECT_NE(msg.find("Cannot write to file \"" + name + "\""), std::string::npos) << msg;
    fs->SetWriteBudget(-1);
    EXPECT_TRUE(WaitFor([&] { return StreamError([&] { Put(f, "!"); }).empty(); }));
    f = nullptr;
    // A prefix of the big write (all that was queued), then the line that got through.
    const std::string got = ReadAll(name);
    ASSERT_GE(got.size(), 21u);
    EXPECT_EQ(got.back(), '!');
    EXPECT_EQ(got.substr(0, got.size() - 1), big.substr(0, got.size() - 1));
  }
}

// The writer indices of the lines of text; each must be a whole line of writer 0.
std::vector<int> WholeLinesOf(const std::string& text) {
  std::vector<int> got;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "<%d:%d:", &t, &i), 2) << line;
    EXPECT_EQ(line + "\n", WriterLine(0, i)) << "a line torn apart";
    got.push_back(i);
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return got;
}

// The disk is full for longer than the ring lasts, then free again. A line goes into the
// ring whole or not at all, so the file holds whole lines in order: exactly those whose
// Write was accepted, or with qwfoWriteFailIgnore those that were not dropped.
TEST(QueuedWriteFileFaults, LinesAreQueuedWholeOrLostWhole) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignore" : "raise");
    TScratchDir dir;
    const std::string name = dir / "full.log";
    auto fs = std::make_shared<TFaultFileSystem>();
    // The disk fills in the middle of a line.
    fs->SetWriteBudget(150);
    TQueuedWriteFileOptions o;
    if (ignore) o.Include(qwfoWriteFailIgnore);
    auto f = TQueuedWriteFile::Create(name, 0, 2, 256, o, nullptr, fs);
    std::vector<int> accepted;
    int next = 0;
    auto put = [&] {
      const int i = next++;
      if (StreamError([&] { Put(f, WriterLine(0, i)); }).empty()) accepted.push_back(i);
    };
    for (int k = 0; k < 200; ++k) put();
    fs->SetWriteBudget(-1);
    // Once a flush gets through, lines reach the file again.
    ASSERT_TRUE(WaitFor([&] {
      put();
      return ReadAll(name).find(WriterLine(0, next - 1)) != std::string::npos;
    }));
    for (int k = 0; k < 50; ++k) put();
    f = nullptr;
    const std::vector<int> got = WholeLinesOf(ReadAll(name));
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_LT(got.size(), static_cast<size_t>(next)) << "lines were lost while the disk was full";
    EXPECT_EQ(got.back(), next - 1);
    if (!ignore) {
      EXPECT_EQ(got, accepted);
    }
  }
}

TEST(QueuedWriteFileFaults, RenameThatFailsLeavesTheLogToBeRotatedAgain) {
  TScratchDir dir;
  const std::string name = dir / "r.log";
  auto fs = std::make_shared<TFaultFileSystem>();
  fs->FailRename([&](const std::string& from) { return from == name; });
  auto f = TQueuedWriteFile::Create(name, 10, 2, 64, {qwfoTestMode}, nullptr, fs);
  EXPECT_EQ(Put(f, "first line\n"), 11);
  EXPECT_EQ(Put(f, "second\n"), 7);
  EXPECT_FALSE(Exists(dir / "r.tx1"));
  fs->FailRename(nullptr);
  EXPECT_EQ(Put(f, "third"), 5);
  EXPECT_EQ(ReadAll(dir / "r.tx1"), "first line\nsecond\n");
  EXPECT_EQ(ReadAll(name), "third");
}

// The log is removed only after its archive is written; older archives stay as they were.
TEST(QueuedWriteFileFaults, ArchiveThatCannotBeWritten) {
  struct {
    const char* what;
    TQueuedWriteFileOptions options;
    const char* archive;  // where the first rotation puts the log
    const char* item;
  } cases[] = {
      {"old naming", {qwfoTestMode, qwfoZip}, "z.tx1.zip", "z.log"},
      {"new naming", {qwfoTestMode, qwfoZip, qwfoNewNaming}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    const std::string name = dir / "z.log";
    const std::string day = FormatDateYYYYMMDD(NowDateTime());
    const std::string archive = c.archive ? dir / c.archive : dir / ("z." + day + ".log.zip");
    const std::string item = c.item ? c.item : "z." + day + ".log";
    auto fs = std::make_shared<TFaultFileSystem>();
    auto f = TQueuedWriteFile::Create(name, 20, 2, 64, c.options, nullptr, fs);
    const std::string gen1 = "the first generation\n", more = "over the limit again\n";
    ASSERT_EQ(Put(f, gen1), 21);
    const auto before = ZipItems(archive);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], std::make_pair(item, gen1));

    // Only the log itself can be opened now. The rotation after the flush fails, then the
    // one before the next flush, which leaves that flush's bytes queued.
    fs->FailOpen([&](const std::string& p) { return p != name; });
    EXPECT_NE(StreamError([&] { Put(f, more); }), "");
    EXPECT_EQ(ZipItems(archive), before);
    EXPECT_NE(StreamError([&] { Put(f, "x"); }), "");
    EXPECT_EQ(ZipItems(archive), before);
    EXPECT_EQ(ReadAll(name), more);

    fs->FailOpen(nullptr);
    EXPECT_EQ(Put(f, "y"), 1);
    EXPECT_EQ(ReadAll(name), "xy");
    if (c.archive) {
      EXPECT_EQ(ZipItems(dir / "z.tx2.zip"), before);
      EXPECT_EQ(ZipItems(archive), (std::vector<std::pair<std::string, std::string>>{{item, more}}));
    } else {
      EXPECT_EQ(ZipItems(archive),
                (std::vector<std::pair<std::string, std::string>>{{item, gen1}, {"z." + day + "_1.log", more}}));
    }
    // No temporary archive is left behind.
    EXPECT_EQ(ListDir(dir.path()).size(), c.archive ? 3u : 2u);
  }
}

// The disk takes a line only in part just as it takes the log past its limit (and then is
// full for a moment): the rest of the line goes to the same file before it is rotated, so
// every generation holds whole lines. Through the writer thread as in synchronous mode.
TEST(QueuedWriteFileFaults, AShortWriteAtTheLimitFinishesItsLineBeforeTheRotation) {
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "synchronous" : "writer thread");
    TScratchDir dir;
    const std::string name = dir / "s.log";
    const int32_t limit = 200;
    const int lines = 120;
    auto fs = std::make_shared<TFaultFileSystem>();
    // Its size by name: a reader's handle would hold the log against its rotation on Windows.
    const auto size = [&] {
      platform::TFileInfo info;
      return platform::RealFileSystem().FindFile(name, &info) ? info.Size : 0;
    };
    {
      TQueuedWriteFileOptions o;
      if (sync) o.Include(qwfoTestMode);
      TQueuedWriteFile* file = new TQueuedWriteFile(name, limit, 999, 4096, o, nullptr, fs);
      TIntf<ITransportStream> f(file);
      for (int i = 0; i < lines; ++i) {
        const std::string line = WriterLine(0, i);
        // The disk takes this line up to 3 bytes past the limit, and nothing more.
        const int64_t room = limit + 3 - size();
        const bool cut = room > 0 && room < static_cast<int64_t>(line.size());
        if (cut) fs->SetWriteBudget(room);
        Put(f, line);
        if (cut && !sync) {
          ASSERT_TRUE(WaitFor([&] { return size() == limit + 3; }));
        }
        if (cut) fs->SetWriteBudget(-1);
        // Until the line is in and any rotation after it made: the log is within its limit.
        if (!sync) {
          ASSERT_TRUE(WaitFor([&] {
            Nudge(f);
            return file->QueuedBytes() == 0 && size() <= limit;
          }));
        }
      }
    }
    std::string all;
    int generations = 0;
    for (int g = 999; g >= 1; --g) {
      const std::string p = dir / ("s.tx" + std::to_string(g));
      if (!Exists(p)) continue;
      const std::string gen = ReadAll(p);
      EXPECT_TRUE(EndsWith(gen, "\n")) << "generation " << g << " ends inside a line: " << gen;
      all += gen;
      ++generations;
    }
    all += ReadAll(name);
    EXPECT_GT(generations, 10);
    ExpectWriterLines(all, 1, lines);
  }
}

// Lines of several threads through a small ring and many rotations: read back from the
// oldest generation to the log, every line is whole and each thread's lines keep their order.
TEST(QueuedWriteFileFaults, RotationsNeitherLoseNorReorderLines) {
  TScratchDir dir;
  WriteLinesFromThreads(TQueuedWriteFile::Create(dir / "m.log", 2000, 999, 512, {}), 4, 600);
  std::string all;
  int generations = 0;
  for (int g = 999; g >= 1; --g) {
    const std::string p = dir / ("m.tx" + std::to_string(g));
    if (Exists(p)) {
      all += ReadAll(p);
      ++generations;
    }
  }
  all += ReadAll(dir / "m.log");
  EXPECT_GT(generations, 10);
  ExpectWriterLines(all, 4, 600);
}

// A message larger than the ring goes in over several passes. A short line written while
// it waits for space, into space that is free, still comes after it, not between its pieces.
TEST(QueuedWriteFileFaults, MessageLargerThanTheRingStaysTogether) {
  TScratchDir dir;
  auto fs = std::make_shared<TFaultFileSystem>();
  fs->SetGate(false);
  TQueuedWriteFile* file = new TQueuedWriteFile(dir / "big.log", 0, 2, 256, {}, nullptr, fs);
  TIntf<ITransportStream> f(file);
  Put(f, "a");
  ASSERT_TRUE(WaitFor([&] { return fs->WritesWaiting() == 1; }));
  const std::string big(400, 'B');
  std::thread bigWriter([&] { Put(f, big); });
  // Its first piece fills the ring; then the "a" goes out, which frees one byte.
  ASSERT_TRUE(WaitFor([&] { return file->QueuedBytes() == 255; }));
  fs->PassOne();
  ASSERT_TRUE(WaitFor([&] { return fs->WritesWaiting() == 1 && fs->Writes().size() == 1; }));
  std::thread shortWriter([&] { Put(f, "c"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs->SetGate(true);
  bigWriter.join();
  shortWriter.join();
  f = nullptr;
  EXPECT_EQ(ReadAll(dir / "big.log"), "a" + big + "c");
}

// A writer thread held up in a file write outlives the destruction that stopped waiting
// for it; the object stays alive for it, and the thread still writes out what was queued.
TEST(QueuedWriteFileFaults, WriterThreadThatOutlivesTheDestruction) {
  TScratchDir dir;
  const std::string name = dir / "slow.log";
  auto fs = std::make_shared<TFaultFileSystem>();
  const uint32_t saved = TQueuedWriteFile::DestroyWaitMs.load();
  TQueuedWriteFile::DestroyWaitMs = 100;
  fs->SetGate(false);
  {
    auto f = TQueuedWriteFile::Create(name, 0, 2, 64, {}, nullptr, fs);
    Put(f, "first ");
    ASSERT_TRUE(WaitFor([&] { return fs->WritesWaiting() == 1; }));
    Put(f, "second");
  }
  TQueuedWriteFile::DestroyWaitMs = saved;
  fs->SetGate(true);
  EXPECT_TRUE(WaitFor([&] { return ReadAll(name) == "first second"; }));
  // The thread has freed its object on its own; other objects come and go as before.
  { auto g = TQueuedWriteFile::Create(dir / "other.log", 0, 2, 64, {}, nullptr, fs); }
}

// The write-out for the end of the process, with the writer held up inside a file write
// (as a killed writer would be): what is queued past it goes to the file up to the last
// line end, also when it wraps around the ring; the part of a line after it stays out. It
// goes to the log under its name also after a rotation (a handle kept for the end would
// otherwise have followed the old log into its archive).
TEST(QueuedWriteFileFaults, WriteOutPastAHeldWriterEndsWithAWholeLine) {
  for (const bool rotated : {false, true}) {
    SCOPED_TRACE(rotated ? "after a rotation" : "no rotation");
    TScratchDir dir;
    const std::string name = dir / "end.log";
    auto fs = std::make_shared<TFaultFileSystem>();
    // A limit of 30 bytes: the first line goes to the archive, the rest to a new log.
    auto f = TQueuedWriteFile::Create(name, rotated ? 30 : 0, 2, 64, {}, nullptr, fs);
    const std::string first = std::string(39, 'a') + "\n";
    Put(f, first);
    ASSERT_TRUE(WaitFor([&] { return ReadAll(rotated ? dir / "end.tx1" : name) == first; }));
    fs->SetGate(false);
    Put(f, "second line\n");
    ASSERT_TRUE(WaitFor([&] { return fs->WritesWaiting() == 1; }));
    // From offset 52 of the 64-byte ring: this line wraps to its start.
    const std::string third = "third line, wrapped\r\n";
    Put(f, third);
    Put(f, "half a li");
    TQueueWriteOut::WriteOutAll();
    EXPECT_EQ(ReadAll(name), (rotated ? "" : first) + "second line\n" + third);
    if (rotated) {
      EXPECT_EQ(ReadAll(dir / "end.tx1"), first);
    }
    fs->SetGate(true);
  }
}

}  // namespace
}  // namespace zqn
