// The real file system of the platform layer: sharing while a file is renamed, time
// stamps, moves, folder chains and wildcard listing by the system's rules.
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/ProcessProbe.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zqn::platform;

namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ExpandFileName(std::string(ZQN_BUILD_DIR) + "/tests/platform/files/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()) + PathDelim;
    ASSERT_TRUE(fs().ForceDirectories(dir_));
    for (const TDirEntry& e : fs().ListMatching(dir_ + "*"))
      if (!e.IsDirectory) fs().DeleteFile(dir_ + e.Name);
  }
  IFileSystem& fs() { return RealFileSystem(); }
  std::string Path(const std::string& name) const { return dir_ + name; }
  void Make(const std::string& name, const std::string& bytes) {
    TFilePtr f = fs().CreateShared(Path(name));
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(f->Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  }
  std::string Read(const std::string& name) {
    TFilePtr f = fs().OpenShared(Path(name));
    if (!f || !f->SeekTo(0)) return "<cannot open>";
    std::string s(static_cast<size_t>(f->Size()), '\0');
    if (!s.empty()) s.resize(static_cast<size_t>(f->Read(&s[0], static_cast<int32_t>(s.size()))));
    return s;
  }
  std::string dir_;
};

}  // namespace

// The rotation renames the log while the writer, and maybe a reader, hold it open: our own
// handles never keep a file from moving.
TEST_F(PlatformFiles, OpenFileIsRenamedWhileASecondHandleHoldsItAndKeepsEveryByte) {
  Make("title.log", "first\n");
  TFilePtr writer = fs().OpenShared(Path("title.log"));
  TFilePtr reader = fs().OpenShared(Path("title.log"));
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(fs().CanMove(Path("title.log")));
  EXPECT_FALSE(fs().CanMove(Path("no such file")));
  ASSERT_TRUE(fs().RenameFile(Path("title.log"), Path("title.1"))) << SystemErrorText(GetLastSystemError());
  EXPECT_EQ(writer->Write("second\n", 7), 7);  // appends, at the end it was opened at
  writer.reset();
  reader.reset();
  EXPECT_EQ(Read("title.1"), "first\nsecond\n");
  // The name is free again for the new log.
  Make("title.log", "new\n");
  EXPECT_EQ(Read("title.log"), "new\n");
}

// Two writers of one log, each with a handle of its own (two objects, or two processes):
// every write lands at the end as it is at that moment, whatever the other wrote since
// this handle was opened or last wrote, and however the handle was positioned.
TEST_F(PlatformFiles, EveryWriteAppendsAtTheEndOfWhatOtherHandlesWrote) {
  TFilePtr a = fs().CreateShared(Path("shared.log"));
  TFilePtr b = fs().CreateShared(Path("shared.log"));
  TFilePtr c = fs().OpenShared(Path("shared.log"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->Write("a1\n", 3), 3);
  EXPECT_EQ(b->Write("b1\n", 3), 3);
  EXPECT_EQ(c->Write("c1\n", 3), 3);
  ASSERT_TRUE(a->SeekTo(0));
  EXPECT_EQ(a->Write("a2\n", 3), 3);
  EXPECT_EQ(b->Write("b2\n", 3), 3);
  EXPECT_EQ(Read("shared.log"), "a1\nb1\nc1\na2\nb2\n");
  // Reading is not bound to the end.
  ASSERT_TRUE(c->SeekTo(3));
  char buf[3] = {};
  EXPECT_EQ(c->Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "b1\n");
}

TEST_F(PlatformFiles, RenameRefusesAnExistingTargetUnlessToldToReplaceIt) {
  Make("a", "A");
  Make("b", "B");
  EXPECT_FALSE(fs().RenameFile(Path("a"), Path("b")));
  EXPECT_EQ(Read("b"), "B");
  EXPECT_TRUE(fs().RenameFile(Path("a"), Path("b"), true));
  EXPECT_EQ(Read("b"), "A");
  EXPECT_FALSE(fs().FindFile(Path("a"), nullptr));
  EXPECT_TRUE(fs().DeleteFile(Path("b")));
  EXPECT_FALSE(fs().DeleteFile(Path("b")));
  EXPECT_NE(GetLastSystemError(), 0);
}

TEST_F(PlatformFiles, TimeStampsAreFoundAndSet) {
  const double before = UnixNow();
  Make("stamped", "12345");
  TFileInfo info;
  ASSERT_TRUE(fs().FindFile(Path("stamped"), &info));
  EXPECT_EQ(info.Size, 5);
  EXPECT_NEAR(info.LastWriteTime, before, 60);
  EXPECT_LE(info.CreationTime, info.LastWriteTime + 1);
  const double stamp = 1700000000.25;  // 14.11.2023, a quarter second past
  ASSERT_TRUE(fs().SetFileTimes(Path("stamped"), stamp - 3600, stamp, stamp));
  ASSERT_TRUE(fs().FindFile(Path("stamped"), &info));
  EXPECT_NEAR(info.LastWriteTime, stamp, 0.001);
  // A folder is not a file.
  EXPECT_FALSE(fs().FindFile(dir_, nullptr));
  EXPECT_FALSE(fs().FindFile(Path("missing"), nullptr));
  EXPECT_EQ(GetLastSystemError(), kErrFileNotFound);
}

TEST_F(PlatformFiles, FolderChainsAreCreatedAndPathsExpanded) {
  const std::string deep = Path("one") + PathDelim + "two" + PathDelim + "three";
  EXPECT_TRUE(fs().ForceDirectories(deep));
  EXPECT_TRUE(fs().ForceDirectories(deep + PathDelim));  // exists already
  Make(std::string("one") + PathDelim + "two" + PathDelim + "three" + PathDelim + "x.log", "x");
  EXPECT_EQ(ExpandFileName(deep + PathDelim + ".." + PathDelim + "three" + PathDelim + "x.log"),
            deep + PathDelim + "x.log");
  EXPECT_EQ(ExtractFilePath(deep + PathDelim + "x.log"), deep + PathDelim);
  EXPECT_EQ(ExtractFileName(deep + PathDelim + "x.log"), "x.log");
}

TEST_F(PlatformFiles, WildcardListingMatchesLongNamesByTheSystemsCaseRules) {
  for (const char* n : {"short.log", "short.log1", "other.LOG", "short.txt"}) Make(n, "x");
  ASSERT_TRUE(fs().ForceDirectories(Path("archive.log")));
  std::vector<std::string> names;
  for (const TDirEntry& e : fs().ListMatching(Path("*.log"))) names.push_back(e.Name + (e.IsDirectory ? "/" : ""));
  std::sort(names.begin(), names.end());
  // "short.log1" has the short name SHORT~1.LOG, which the system's own wildcards match.
  std::vector<std::string> expected = {"archive.log/", "short.log"};
  if (!kCaseSensitiveNames) expected.insert(expected.begin() + 1, "other.LOG");
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(MatchesMask("Title.LOG", kCaseSensitiveNames ? "Title.LOG" : "title.log"));
  EXPECT_FALSE(MatchesMask("title.log1", "*.log"));
  EXPECT_TRUE(MatchesMask("title.2023_1.log", "title.????_?.log"));
}

// The probes other folders' tests rely on to see that a file was closed, that no thread
// was left behind, and to set what a loaded library reads with getenv.
TEST_F(PlatformFiles, ProbesSeeAnOpenFileAndARunningThread) {
  Make("probe", "x");
  const std::string p = ExpandFileName(Path("probe"));
  {
    TFilePtr f = fs().OpenShared(p);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(zqn::testprobe::FileHeldOpen(p));
  }
  EXPECT_FALSE(zqn::testprobe::FileHeldOpen(p));
  const int before = zqn::testprobe::ProcessThreadCount();
  {
    TThread t("probe", [](const TStopToken& stop) {
      while (!stop.StopRequested()) Sleep(1);
    });
    EXPECT_EQ(zqn::testprobe::ProcessThreadCount(), before + 1);
  }
  EXPECT_EQ(zqn::testprobe::ProcessThreadCount(), before);
}

TEST(PlatformProbe, VariablesAreSeenByGetenvAndRemoved) {
  zqn::testprobe::SetVariable("ZQN_PROBE_VARIABLE", "on");
  ASSERT_NE(std::getenv("ZQN_PROBE_VARIABLE"), nullptr);
  EXPECT_STREQ(std::getenv("ZQN_PROBE_VARIABLE"), "on");
  zqn::testprobe::SetVariable("ZQN_PROBE_VARIABLE", nullptr);
  EXPECT_EQ(std::getenv("ZQN_PROBE_VARIABLE"), nullptr);
}

TEST(PlatformProbe, LoopbackListenerSeesAConnection) {
  zqn::testprobe::TLoopbackListener listener;
  ASSERT_GT(listener.Port(), 0);
  EXPECT_FALSE(listener.Connected(0));
  ASSERT_TRUE(listener.ConnectOnce());
  EXPECT_TRUE(listener.Connected(1000));
}

// The test program runs itself as a child: arguments arrive whole, the added variable is
// seen, the output is collected and the exit code is the child's.
TEST(PlatformProbe, ChildProgramGetsItsArgumentsAndEnvironment) {
  if (std::getenv("ZQN_PROBE_CHILD")) GTEST_SKIP() << "the child's own run";
  const std::string self = ModuleFileNameOf(reinterpret_cast<const void*>(&ProcessId));
  const std::string arg = "a b \"c\" d\\";
  zqn::testprobe::TProgramRun r =
      zqn::testprobe::RunProgram(self, {"--gtest_filter=PlatformProbe.ChildSide", arg}, {"ZQN_PROBE_CHILD=yes it is"});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("child sees [" + arg + "] and [yes it is]"), std::string::npos) << r.Out;
  // In a folder of its choosing, and the child's failure is its exit code.
  const std::string folder = ExpandFileName(std::string(ZQN_BUILD_DIR) + "/tests");
  r = zqn::testprobe::RunProgram(self, {"--gtest_filter=PlatformProbe.ChildSide"}, {"ZQN_PROBE_CHILD=fail"}, folder);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("in [" + folder + "]"), std::string::npos) << r.Out;
}

TEST(PlatformProbe, ChildSide) {
  const char* child = std::getenv("ZQN_PROBE_CHILD");
  if (!child) GTEST_SKIP() << "runs as the child of ChildProgramGetsItsArgumentsAndEnvironment";
  std::printf("child sees [%s] and [%s] in [%s]\n", ::testing::internal::GetArgvs().back().c_str(), child,
              ExpandFileName(".").c_str());
  EXPECT_STRNE(child, "fail");
  if (std::string(child) == "wait") {
    std::fflush(stdout);
    Sleep(20000);  // until interrupted
  }
}

// Interrupted as Ctrl-C would: the child ends early, what it wrote is collected.
TEST(PlatformProbe, ChildProgramIsInterruptedAfterItsFirstLine) {
  if (std::getenv("ZQN_PROBE_CHILD")) GTEST_SKIP() << "the child's own run";
  const std::string self = ModuleFileNameOf(reinterpret_cast<const void*>(&ProcessId));
  const uint32_t start = GetTickCount();
  zqn::testprobe::TProgramRun r = zqn::testprobe::InterruptProgram(
      self, {"--gtest_filter=PlatformProbe.ChildSide", "w"}, {"ZQN_PROBE_CHILD=wait"}, 3);
  if (r.Status == zqn::testprobe::kNotInterruptible) GTEST_SKIP() << "this system's children cannot be interrupted";
  EXPECT_LT(GetTickCount() - start, 15000u);
  EXPECT_NE(r.Out.find("child sees [w] and [wait]"), std::string::npos) << r.Out;
}
