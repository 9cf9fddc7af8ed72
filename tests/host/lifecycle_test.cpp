// A plug-in made of the frame alone, loaded and unloaded as the host does it: the class
// it registers at load, its own file name, and the load reference DONEDLL adds.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "FrameFixture.h"

namespace frametest {
namespace {

struct TLoadedPlugin {
  explicit TLoadedPlugin(const char* path = FRAME_PLUGIN) : so(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  void* so;
  TGetQX5ClientInterfaceProc GetClient =
      so ? reinterpret_cast<TGetQX5ClientInterfaceProc>(dlsym(so, "GetQX5ClientInterface")) : nullptr;
  TDONEDLLProc DoneDll = so ? reinterpret_cast<TDONEDLLProc>(dlsym(so, "DONEDLL")) : nullptr;
};

bool Loaded(const char* path = FRAME_PLUGIN) {
  void* so = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (so) dlclose(so);
  return so != nullptr;
}

TEST(FramePlugin, DoneDllKeepsTheLibraryLoadedOnlyWhileObjectsLive) {
  testhost::TTestHost host;
  ASSERT_FALSE(Loaded());
  {
    TLoadedPlugin p;
    ASSERT_TRUE(p.GetClient && p.DoneDll) << dlerror();
    int32_t version = 25;
    iQX5ClientInterface* intf = nullptr;
    ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
    // The class the library registered at load answers, and the library knows its own file.
    for (auto [id, answer] : {std::pair<int32_t, const char*>{iiDLLVersion, "42"}, {iiDLLName, "FramePlugin.so"}}) {
      void* var = nullptr;
      intf->GetInterfaceInfo(id, &var);
      EXPECT_EQ(Take(host, var), answer) << id;
    }
    intf->_Release();
    p.DoneDll();
    dlclose(p.so);
    EXPECT_FALSE(Loaded()) << "with no live object DONEDLL loads nothing";
  }
  TLoadedPlugin p;
  ASSERT_TRUE(p.GetClient && p.DoneDll);
  int32_t version = 25;
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
  p.DoneDll();
  EXPECT_EQ(host.Refs.load(), 0) << "DONEDLL releases the callback";
  dlclose(p.so);
  ASSERT_TRUE(Loaded()) << "the object the host still holds keeps the code mapped";
  void* var = nullptr;
  intf->GetInterfaceInfo(iiNumber, &var);
  EXPECT_EQ(var, nullptr) << "without a callback the object writes nothing";
  EXPECT_EQ(intf->_Release(), 0);
  // Exactly one load reference was added: giving it back unloads the library.
  void* self = dlopen(FRAME_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  dlclose(self);
  dlclose(self);
  EXPECT_FALSE(Loaded());
}

// A plug-in installed deeper than 255 bytes of path: the extra reference of DONEDLL still
// names the library's own file, so the code stays mapped for the live object.
TEST(FramePlugin, DoneDllKeepsALibraryUnderALongPathLoaded) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zqn_frame_" + std::to_string(::getpid()));
  for (int i = 0; i < 6; ++i) dir /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(dir);
  const std::string path = (dir / "FramePlugin.so").string();
  ASSERT_GT(path.size(), 300u);
  fs::copy_file(FRAME_PLUGIN, path, fs::copy_options::overwrite_existing);

  testhost::TTestHost host;
  TLoadedPlugin p(path.c_str());
  ASSERT_TRUE(p.GetClient && p.DoneDll) << dlerror();
  int32_t version = 25;
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(p.GetClient(&version, &host, 1, &intf), ierNoError);
  p.DoneDll();
  dlclose(p.so);
  ASSERT_TRUE(Loaded(path.c_str())) << "the object the host still holds keeps the code mapped";
  EXPECT_EQ(intf->_Release(), 0);
  void* self = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  dlclose(self);
  dlclose(self);
  EXPECT_FALSE(Loaded(path.c_str())) << "exactly one load reference was added, by the whole path";
  fs::remove_all(fs::temp_directory_path() / ("zqn_frame_" + std::to_string(::getpid())));
}

}  // namespace
}  // namespace frametest
