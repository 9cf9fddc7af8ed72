// Rotation on Windows, where other programs' handles decide what can be moved: an archive
// held with shared deletion, and log paths longer than the plain file calls take.
#include "common.lib/QueuedWriteFile.h"

#include <gtest/gtest.h>

#include "common.lib/ForeignHold.h"
#include "common.lib/test_files.h"
#include "platform/win32.h"

namespace zqn {
namespace {

using namespace testing_files;

// A file's bytes through the platform's own calls, which take any path length ("" when
// it cannot be read).
std::string ReadThroughPlatform(const std::string& path) {
  platform::TFilePtr f = platform::RealFileSystem().OpenShared(path);
  std::string out;
  if (!f || !f->SeekTo(0)) return out;
  char buf[4096];
  for (int32_t n; (n = f->Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A reader that shares deletion keeps a deleted file's name taken until it closes. The
// oldest generation it holds still goes: moved aside first, it frees its name for the
// shift, and the reader goes on reading it. Once the reader closes, nothing is left over.
TEST(RotationWin32, AnArchiveHeldWithSharedDeletionDoesNotStopTheShift) {
  TScratchDir dir;
  WriteAll(dir / "r.tx1", "old1");
  WriteAll(dir / "r.tx2", "old2");
  WriteAll(dir / "r.log", "0123456789+");
  auto fs = std::make_shared<TFaultFileSystem>();
  TForeignHold reader(*fs, dir / "r.tx2", true);
  auto f = TQueuedWriteFile::Create(dir / "r.log", 10, 2, 64, {qwfoTestMode}, nullptr, fs);
  EXPECT_EQ(Put(f, "a"), 1);
  EXPECT_EQ(ReadAll(dir / "r.tx1"), "0123456789+");
  EXPECT_EQ(ReadAll(dir / "r.tx2"), "old1");
  EXPECT_EQ(ReadAll(dir / "r.log"), "a");
  EXPECT_EQ(reader.Read(), "old2");
  // The next rotation is not held up by the name still on its way out.
  EXPECT_EQ(Put(f, "0123456789"), 10);
  EXPECT_EQ(ReadAll(dir / "r.tx1"), "a0123456789");
  EXPECT_EQ(ReadAll(dir / "r.tx2"), "0123456789+");
  reader.Release();
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"r.tx1", "r.tx2"}));
}

// The writer keeps the log open for the end of the process between its flushes. A log that
// another program deleted meanwhile cannot be opened, nor made anew, while the handle holds
// it (Windows keeps a deleted file's name taken until its last handle closes): the writer
// lets go of it and looks for the log once more, and the line goes to the new file at once.
// Wine lets the deleted file be opened again, so the open fails here by the fault file
// system's hand.
TEST(RotationWin32, ALogThatCannotBeOpenedWhileHeldIsLookedForAgain) {
  TScratchDir dir;
  const std::string name = dir / "d.log";
  auto fs = std::make_shared<TFaultFileSystem>();
  auto f = TQueuedWriteFile::Create(name, 0, 2, 64, {}, nullptr, fs);
  Put(f, "one\n");
  ASSERT_TRUE(WaitFor([&] { return ReadAll(name) == "one\n"; }));
  std::atomic<int> opens{0};
  fs->FailOpen([&](const std::string&) { return opens++ == 0; });
  Put(f, "two\n");
  EXPECT_TRUE(WaitFor([&] { return ReadAll(name) == "one\ntwo\n"; }, 1000)) << ReadAll(name);
  EXPECT_EQ(opens.load(), 2);
}

// A log deeper than MAX_PATH characters is created, written and rotated like any other.
TEST(RotationWin32, ALogPathPastMaxPath) {
  TScratchDir dir;
  const std::string folder = dir / (std::string(120, 'f') + "/" + std::string(120, 'g'));
  const std::string name = folder + "\\titles.log";
  ASSERT_GT(name.size(), 260u);
  {
    auto f = TQueuedWriteFile::Create(name, 10, 2, 64, {qwfoTestMode});
    for (const char* gen : {"first generation", "second generation", "third"}) EXPECT_EQ(Put(f, gen), int32_t(strlen(gen)));
  }
  EXPECT_EQ(ReadThroughPlatform(folder + "\\titles.tx2"), "first generation");
  EXPECT_EQ(ReadThroughPlatform(folder + "\\titles.tx1"), "second generation");
  EXPECT_EQ(ReadThroughPlatform(name), "third");
  std::vector<std::string> files;
  EXPECT_EQ(EnumFiles(folder + "\\titles.*", &files), 3);
  // The scratch folder goes with the long names in it.
  for (const std::string& f : files) EXPECT_TRUE(platform::RealFileSystem().DeleteFile(f)) << f;
  std::error_code ec;
  std::filesystem::remove_all("\\\\?\\" + dir.path(), ec);
}

}  // namespace
}  // namespace zqn
