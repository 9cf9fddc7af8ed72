// The queued write file: the ring, the flush, creation options, the stream interface and
// the end of the object.
#include "common.lib/QueuedWriteFile.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common.lib/test_files.h"
#include "platform/ProcessProbe.h"

namespace zqn {
namespace {

using namespace testing_files;

// In test mode the bytes are flushed within Write itself, so a test can read the file straight
// after each Put. Without it a writer thread does the flushing, and the content is certain only
// once the object is gone.
constexpr TQueuedWriteFileOptions kSync{qwfoTestMode};

using testprobe::FileHeldOpen;
using testprobe::ProcessThreadCount;

TEST(QueuedWriteFile, SynchronousModeWritesThroughWithoutThreads) {
  TScratchDir dir;
  const std::string name = dir / "a/b/c/titles.log";
  // Counted before Create, so that a thread started by it would show as a difference.
  int before = ProcessThreadCount();
  auto f = TQueuedWriteFile::Create(name, 0, 2, 64, kSync);
  EXPECT_EQ(ProcessThreadCount(), before);
  // The folders come at once; the file only with the first flush.
  EXPECT_TRUE(Exists(dir / "a/b/c"));
  EXPECT_FALSE(Exists(name));
  // An empty write queues nothing, so there is nothing to flush and the file must not appear.
  EXPECT_EQ(Put(f, ""), 0);
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(Put(f, "hello "), 6);
  EXPECT_EQ(ReadAll(name), "hello ");
  EXPECT_EQ(Put(f, "world"), 5);
  EXPECT_EQ(ReadAll(name), "hello world");
}

TEST(QueuedWriteFile, NewFileIsStampedNowAndAnExistingOneIsAppendedTo) {
  TScratchDir dir;
  const std::string fresh = dir / "new/titles.log";
  const std::string old = dir / "old.log";
  WriteAll(old, "kept\r\n");
  {
    auto f = TQueuedWriteFile::Create(fresh, 0, 2, 64, kSync);
    Put(f, "x");
    auto g = TQueuedWriteFile::Create(old, 0, 2, 64, kSync);
    Put(g, "added");
  }
  EXPECT_EQ(ReadAll(old), "kept\r\nadded");
  platform::TFileInfo info;
  ASSERT_TRUE(platform::RealFileSystem().FindFile(fresh, &info));
  // Both times are in Unix seconds; the 30 leaves room for a slow run and coarse file time stamps.
  EXPECT_NEAR(info.LastWriteTime, platform::UnixNow(), 30);
}

// A ring of 10 bytes holds 9. Bytes that wrap past its end reach the file in queue order,
// and every file write ends at a line end where one is queued (another writer of the file
// can land only between lines): a line that wraps goes in one write of its own.
TEST(QueuedWriteFile, WrappedBytesReachTheFileInQueueOrder) {
  struct {
    const char* what;
    std::vector<std::string> puts;
    // The sizes of the file writes, in order. In the second case the first line fills positions 0
    // to 5 of the ring and goes out as 6 bytes. The next put starts at 6: "fg\n" ends at 8 and is
    // one write of 3, while "hij\n" runs from 9 over the end to 2 and is one write of 4.
    std::vector<int32_t> writes;
  } cases[] = {
      {"no line ends: each Write is one file write", {"abcdefg", "hijklmn", "opqrstu"}, {7, 7, 7}},
      {"lines: up to the end of the ring, then the line that wraps", {"abcde\n", "fg\nhij\n"}, {6, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScratchDir dir;
    auto fs = std::make_shared<TFaultFileSystem>();
    auto f = TQueuedWriteFile::Create(dir / "w.log", 0, 2, 10, kSync, nullptr, fs);
    std::string all;
    for (const std::string& p : c.puts) {
      Put(f, p);
      all += p;
    }
    EXPECT_EQ(ReadAll(dir / "w.log"), all);
    EXPECT_EQ(fs->Writes(), c.writes);
  }
}

TEST(QueuedWriteFile, BigWriteThroughMiBRingWaitsForSpaceAndKeepsOrder) {
  TScratchDir dir;
  std::string big(3000000, 0);
  // The i / 1000 term moves the 26-letter cycle on by one letter every 1000 bytes, so the text
  // repeats only after 26000 bytes. A lost or doubled ring-full therefore shows in the comparison,
  // not just in the size.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  // The text is nearly three times the size of the ring, so one Write has to wait for the writer
  // thread to free space, and must still report the full count.
  auto f = TQueuedWriteFile::Create(dir / "big.log", 0, 2, 1048576, {});
  EXPECT_EQ(Put(f, big), 3000000);
  // Dropping the only reference ends the object, which first writes out what is queued. Read any
  // earlier, the file could still be incomplete.
  f = nullptr;
  EXPECT_EQ(ReadAll(dir / "big.log"), big);
}

TEST(QueuedWriteFile, ReleaseWritesEverythingQueued) {
  TScratchDir dir;
  std::string expected;
  {
    // The 2000 lines come to 20890 bytes and fit the ring all at once, so no Put has to wait and
    // much may still be queued when f goes out of scope.
    auto f = TQueuedWriteFile::Create(dir / "d.log", 0, 2, 1 << 16, {});
    for (int i = 0; i < 2000; ++i) {
      std::string line = "line " + std::to_string(i) + "\r\n";
      expected += line;
      Put(f, line);
    }
  }
  EXPECT_EQ(ReadAll(dir / "d.log"), expected);
}

TEST(QueuedWriteFile, KeepOpenedFileIsClosedAtTheEnd) {
  TScratchDir dir;
  for (TQueuedWriteFileOptions o : {TQueuedWriteFileOptions{qwfoTestMode, qwfoKeepOpened},
                                    TQueuedWriteFileOptions{qwfoKeepOpened}}) {
    // The option bits in the name give each round a file of its own in the shared folder;
    // otherwise the second would append to the first.
    const std::string name = dir / ("k" + std::to_string(o.Bits()) + ".log");
    auto f = TQueuedWriteFile::Create(name, 0, 2, 64, o);
    Put(f, "one ");
    Put(f, "two");
    f = nullptr;
    EXPECT_EQ(ReadAll(name), "one two");
    EXPECT_FALSE(FileHeldOpen(name)) << o.Bits();
  }
}

// Many threads write lines at once through a small ring: every line arrives whole, and
// each thread's lines in the order that thread wrote them.
TEST(QueuedWriteFile, LinesOfConcurrentWritersNeverInterleave) {
  TScratchDir dir;
  // The temporary reference ends with this statement, so everything queued is on disk before the
  // next line reads the file.
  WriteLinesFromThreads(TQueuedWriteFile::Create(dir / "mt.log", 0, 2, 4096, {}), 4, 3000);
  ExpectWriterLines(ReadAll(dir / "mt.log"), 4, 3000);
}

TEST(QueuedWriteFile, ReadSeekAndSetSizeAlwaysFail) {
  TScratchDir dir;
  auto f = TQueuedWriteFile::Create(dir / "r.log", 0, 2, 64, kSync);
  Put(f, "abc");
  char buf[4];
  // Returns the text of the assertion failure, or "no failure" if op returns normally. An
  // exception of another type passes through and fails the test.
  auto message = [](const std::function<void()>& op) {
    try {
      op();
    } catch (const EAssertionFailed& e) {
      return e.Message();
    }
    return std::string("no failure");
  };
  // Calling rfind with position 0 tests for a prefix, which leaves the line number at the end of
  // the message open.
  EXPECT_EQ(message([&] { f->Read(buf, 3); }).rfind("Can not read from TQueuedWriteFile stream (common.lib/QueuedWriteFile, line ", 0), 0u);
  EXPECT_EQ(message([&] { f->Seek(0, 0); }).rfind("Can not seek in TQueuedWriteFile stream (common.lib/QueuedWriteFile, line ", 0), 0u);
  EXPECT_EQ(message([&] { f->SetSize(0); }).rfind("Can not set size for TQueuedWriteFile stream (common.lib/QueuedWriteFile, line ", 0), 0u);
  // The refused calls must leave the stream usable and its content untouched.
  Put(f, "def");
  EXPECT_EQ(ReadAll(dir / "r.log"), "abcdef");
}

TEST(QueuedWriteFile, CreateArgumentsAndOptions) {
  TScratchDir dir;
  struct Case {
    int32_t limit, archives;
    TQueuedWriteFileOptions options;
    // A negative limit turns on switching by date and its size becomes the limit, so -5000 gives
    // 5000; -1 is special and gives 0, no limit. Archive counts are capped at 999, while negative
    // ones are kept as they are.
    int32_t wantLimit, wantArchives;
    bool wantByDate;
  } cases[] = {
      {10485760, 2, kSync, 10485760, 2, false},
      {-1, 2, kSync, 0, 2, true},
      {-5000, 2, kSync, 5000, 2, true},
      {0, 1500, kSync, 0, 999, false},
      {0, -3, kSync, 0, -3, false},
      {0, 2, {qwfoTestMode, qwfoNewNaming}, 0, 2, true},
  };
  for (const Case& c : cases) {
    TIntf<TQueuedWriteFile> f(new TQueuedWriteFile("rel/x.log", c.limit, c.archives, 16, c.options));
    EXPECT_EQ(f->FileLimit(), c.wantLimit) << c.limit;
    EXPECT_EQ(f->ArchiveFiles(), c.wantArchives) << c.archives;
    EXPECT_EQ(f->Options().Contains(qwfoSwitchByDate), c.wantByDate) << c.limit;
    EXPECT_EQ(platform::ExpandFileName(f->FileName()), f->FileName());  // absolute already
    // The name was given with "/" and comes back with the platform's own delimiter.
    EXPECT_TRUE(EndsWith(f->FileName(), std::string(1, platform::PathDelim) + "rel" + platform::PathDelim + "x.log"))
        << f->FileName();
  }
  // Clears the relative folder from the current directory. An absent folder is no error here, but
  // one with files in it would throw.
  std::filesystem::remove("rel");
  // One position of the ring stays free, so a ring of 1 could hold nothing and is refused.
  EXPECT_THROW(TQueuedWriteFile::Create(dir / "q.log", 0, 2, 1, kSync), EFileStreamError);
  // The smallest ring holds one byte at a time.
  auto f = TQueuedWriteFile::Create(dir / "q.log", 0, 2, 2, kSync);
  EXPECT_EQ(Put(f, "abc"), 3);
  EXPECT_EQ(ReadAll(dir / "q.log"), "abc");
}

TEST(QueuedWriteFile, MinDateTimePassesOverImplausibleDates) {
  const TDateTime y1980 = EncodeDateTime({1980, 1, 1, 0, 0, 0, 0, 0});
  const TDateTime mar1 = EncodeDateTime({2024, 3, 1, 9, 0, 0, 0, 0});
  const TDateTime mar3 = EncodeDateTime({2024, 3, 3, 14, 0, 0, 0, 0});
  const TDateTime jan10 = EncodeDateTime({2000, 1, 10, 23, 59, 0, 0, 0});
  const TDateTime jan11 = EncodeDateTime({2000, 1, 11, 0, 0, 0, 0, 0});
  // Dates count days from 30 December 1899. This is the first plausible one: jan10, a minute
  // earlier, is already passed over.
  EXPECT_EQ(jan11, 36536);
  // Of two plausible dates the earlier wins, and a plausible one beats an implausible one whatever
  // the order. If neither is plausible, the first argument is returned.
  struct { TDateTime a, b, want; } cases[] = {
      {y1980, mar3, mar3}, {mar1, mar3, mar1}, {mar3, mar1, mar1}, {mar3, y1980, mar3},
      {y1980, jan10, y1980}, {jan10, y1980, jan10}, {jan11, mar1, jan11}, {mar1, jan11, jan11},
      {jan10, jan11, jan11},
  };
  for (const auto& c : cases) EXPECT_EQ(TQueuedWriteFile::MinDateTime(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(QueuedWriteFile, ExistingFileOpenDateComesFromItsTimeStamps) {
  TScratchDir dir;
  const std::string name = dir / "t.log";
  WriteAll(name, "x");
  // Built from local time because the messages checked below print local time; a UTC stamp would
  // shift the hour and, in some zones, the day.
  const double mar3 = static_cast<double>(platform::FromLocalTime({2024, 3, 3, 14, 0, 0, 0, 0}));
  ASSERT_TRUE(platform::RealFileSystem().SetFileTimes(name, mar3, mar3, mar3));
  std::vector<std::string> debug;
  auto f = TQueuedWriteFile::Create(name, 0, 2, 16, kSync, [&](const std::string& s) { debug.push_back(s); });
  Put(f, "y");
  // The birth time of the file is now, its last write 3 March: the earlier one counts.
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[1], "write time 20240303 14:00:00");
  EXPECT_EQ(debug[2], "file " + name + " found, FStreamOpenDate=20240303");
}

TEST(QueuedWriteFile, InterfacesAndNames) {
  TScratchDir dir;
  auto f = TQueuedWriteFile::Create(dir / "n.log", 0, 2, 16, kSync);
  TIntf<ILogFileNames> names;
  ASSERT_EQ(f->QueryInterface(&IID_ILogFileNames, reinterpret_cast<void**>(names.put())), S_OK_);
  char16_t buf[512];
  int32_t len = names->GetMainLogFileName(buf, 512);
  EXPECT_EQ(platform::Utf16ToUtf8(buf), dir / "n.log");
  // The length leaves out the terminator. It counts UTF-16 units and size() counts UTF-8 bytes, so
  // the two agree only while the scratch path is ASCII.
  EXPECT_EQ(len, static_cast<int32_t>((dir / "n.log").size()));
  // A buffer of 4 takes three characters and the terminator, yet the full length is returned, so a
  // caller can tell that the name was cut.
  EXPECT_EQ(names->GetArchiveLogFilesMask(buf, 4), static_cast<int32_t>((dir / "n.tx?").size()));
  EXPECT_EQ(platform::Utf16ToUtf8(buf), (dir / "n.tx?").substr(0, 3));
  names->GetArchiveLogFilesMask(buf, 512);
  EXPECT_EQ(platform::Utf16ToUtf8(buf), dir / "n.tx?");
  TIntf<ITransportStream> back;
  ASSERT_EQ(names->QueryInterface(&IID_ITransportStream, reinterpret_cast<void**>(back.put())), S_OK_);
  EXPECT_EQ(back.get(), f.get());
  // Starts out non-null, so that the last check proves a failed query clears the pointer.
  void* none = reinterpret_cast<void*>(1);
  const TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(f->QueryInterface(&other, &none), E_NOINTERFACE_);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace zqn
