// The sample session replayed under Wine by the Windows host tool through the Windows
// plug-in, and by the Linux build's tool through its plug-in (run_replay.cmake wrote both
// into ZQN_REPLAY_OUT): every title document of the Windows run equals, as canonical XML,
// the Linux run's. Without a Linux build the reference is the set checked in beside the
// tests, which the Linux session test compares with.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "WholeFile.h"
#include "CanonicalXml.h"

namespace fs = std::filesystem;
using zqn::testfiles::Canonical;
using zqn::testfiles::ReadAll;

namespace {

// The documents of a folder by name; a document only one side has compares with none.
std::set<std::string> Documents(const fs::path& dir, bool titlesOnly) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const bool title = name.size() > 9 && (name.compare(name.size() - 9, 9, ".send.xml") == 0 ||
                                           name.compare(name.size() - 8, 8, ".itv.xml") == 0);
    if (e.path().extension() == ".xml" && (title || !titlesOnly)) names.insert(name);
  }
  return names;
}

// The host tool writes no file for an empty document, and the checked-in set holds an
// empty file in its place: either is "no document".
std::string CanonicalFile(const fs::path& p) {
  const std::string text = fs::exists(p) ? ReadAll(p.string()) : std::string();
  return text.empty() ? "(no document)" : Canonical(text);
}

}  // namespace

TEST(WindowsReplay, EveryDocumentEqualsTheLinuxBuildsForTheSameSamples) {
  const fs::path out(ZQN_REPLAY_OUT);
  const bool fromLinux = fs::exists(out / "linux");
  const fs::path reference = fromLinux ? out / "linux" : fs::path(ZQN_TEST_DATA) / "qx5host" / "session";
  std::set<std::string> names = Documents(out / "windows", !fromLinux);
  const std::set<std::string> theirs = Documents(reference, !fromLinux);
  names.insert(theirs.begin(), theirs.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(CanonicalFile(out / "windows" / name), CanonicalFile(reference / name))
        << name << " against " << reference.string();
  }
}
