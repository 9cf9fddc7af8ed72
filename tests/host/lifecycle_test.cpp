// A plug-in made of the frame alone, loaded and unloaded as the host does it: the class
// it registers at load, its own file name, and the load reference DONEDLL adds.
#include <filesystem>
#include <string>
#include <utility>

#include "FrameFixture.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace frametest {
namespace {

using zqn::platform::FreeModule;
using zqn::platform::LastLoadErrorText;

struct TLoadedPlugin {
  explicit TLoadedPlugin(const char* path = FRAME_PLUGIN) : so(zqn::platform::LoadModule(path)) {}
  zqn::platform::TModuleHandle so;
  TGetQX5ClientInterfaceProc GetClient =
      so ? reinterpret_cast<TGetQX5ClientInterfaceProc>(zqn::platform::GetModuleProc(so, "GetQX5ClientInterface"))
         : nullptr;
  TDONEDLLProc DoneDll = so ? reinterpret_cast<TDONEDLLProc>(zqn::platform::GetModuleProc(so, "DONEDLL")) : nullptr;
};

bool Loaded(const char* path = FRAME_PLUGIN) { return zqn::platform::ModuleIsLoaded(path); }

// Gives back the one load reference that DONEDLL added (a load of our own, then two frees).
void ReleaseExtraReference(const std::string& path) {
  zqn::platform::TModuleHandle self = zqn::platform::LoadModule(path);
  FreeModule(self);
  FreeModule(self);
}

const std::string kFileName = std::filesystem::path(FRAME_PLUGIN).filename().string();

TEST(FramePlugin, DoneDllKeepsTheLibraryLoadedOnlyWhileObjectsLive) {
  testhost::TTestHost host;
  ASSERT_FALSE(Loaded());
  {
    TLoadedPlugin p;
    ASSERT_TRUE(p.GetClient && p.DoneDll) << LastLoadErrorText();
    int32_t version = 25;
    iQX5ClientInterface* intf = nullptr;
    ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
    // The class the library registered at load answers, and the library knows its own file.
    for (auto [id, answer] : {std::pair<int32_t, const char*>{iiDLLVersion, "42"}, {iiDLLName, kFileName.c_str()}}) {
      void* var = nullptr;
      intf->GetInterfaceInfo(id, &var);
      EXPECT_EQ(Take(host, var), answer) << id;
    }
    intf->_Release();
    p.DoneDll();
    FreeModule(p.so);
    EXPECT_FALSE(Loaded()) << "with no live object DONEDLL loads nothing";
  }
  TLoadedPlugin p;
  ASSERT_TRUE(p.GetClient && p.DoneDll);
  int32_t version = 25;
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
  p.DoneDll();
  EXPECT_EQ(host.Refs.load(), 0) << "DONEDLL releases the callback";
  FreeModule(p.so);
  ASSERT_TRUE(Loaded()) << "the object the host still holds keeps the code mapped";
  void* var = nullptr;
  intf->GetInterfaceInfo(iiNumber, &var);
  EXPECT_EQ(var, nullptr) << "without a callback the object writes nothing";
  EXPECT_EQ(intf->_Release(), 0);
  // Exactly one load reference was added: giving it back unloads the library.
  ReleaseExtraReference(FRAME_PLUGIN);
  EXPECT_FALSE(Loaded());
}

// A plug-in installed deeper than 255 bytes of path: the extra reference of DONEDLL still
// names the library's own file, so the code stays mapped for the live object.
TEST(FramePlugin, DoneDllKeepsALibraryUnderALongPathLoaded) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zqn_frame_" + std::to_string(zqn::platform::ProcessId()));
  for (int i = 0; i < 6; ++i) dir /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(dir);
  const std::string path = (dir / kFileName).string();
  ASSERT_GT(path.size(), 300u);
  // A copy left by an earlier run under the same process number goes first: the C++
  // runtime of Windows can neither replace nor remove it beyond MAX_PATH.
  zqn::platform::RealFileSystem().DeleteFile(path);
  fs::copy_file(FRAME_PLUGIN, path, fs::copy_options::overwrite_existing);

  testhost::TTestHost host;
  TLoadedPlugin p(path.c_str());
  ASSERT_TRUE(p.GetClient && p.DoneDll) << LastLoadErrorText();
  int32_t version = 25;
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
  p.DoneDll();
  FreeModule(p.so);
  ASSERT_TRUE(Loaded(path.c_str())) << "the object the host still holds keeps the code mapped";
  EXPECT_EQ(intf->_Release(), 0);
  ReleaseExtraReference(path);
  EXPECT_FALSE(Loaded(path.c_str())) << "exactly one load reference was added, by the whole path";
  zqn::platform::RealFileSystem().DeleteFile(path);
  std::error_code ec;  // the C++ runtime of Windows cannot remove folders beyond MAX_PATH; they stay in the temp folder
  fs::remove_all(fs::temp_directory_path() / ("zqn_frame_" + std::to_string(zqn::platform::ProcessId())), ec);
}

}  // namespace
}  // namespace frametest
