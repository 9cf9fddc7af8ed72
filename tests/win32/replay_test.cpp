// The sample session replayed under Wine by the Windows host tool through the Windows
// plug-in (run_replay.cmake wrote ZQN_REPLAY_OUT): every title document equals, as
// canonical XML, the one checked in beside the tests, which the Linux builds' session
// test compares with too. So both systems give the same documents for the same updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "WholeFile.h"
#include "win32/CanonicalXml.h"

namespace fs = std::filesystem;
using zqn::testfiles::Canonical;
using zqn::testfiles::ReadAll;

TEST(WindowsReplay, EveryTitleDocumentEqualsTheCheckedInOne) {
  const fs::path expected = fs::path(ZQN_TEST_DATA) / "qx5host" / "session";
  std::vector<std::string> stems;
  for (const fs::directory_entry& e : fs::directory_iterator(ZQN_SAMPLES)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".xml") continue;
    // "021-5-card.xml" gives the stem "021-5".
    const size_t dash = name.find('-');
    stems.push_back(name.substr(0, name.find_first_not_of("0123456789", dash + 1)));
  }
  std::sort(stems.begin(), stems.end());
  ASSERT_FALSE(stems.empty());
  size_t compared = 0;
  for (const std::string& stem : stems) {
    for (const char* kind : {".send.xml", ".itv.xml"}) {
      const fs::path actual = fs::path(ZQN_REPLAY_OUT) / (stem + kind);
      ASSERT_TRUE(fs::exists(actual)) << actual.string() << ": the replay wrote no such document";
      EXPECT_EQ(Canonical(ReadAll(actual.string())), Canonical(ReadAll((expected / (stem + kind)).string())))
          << stem << kind;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2 * stems.size());
}
