// A plug-in made of the frame alone, loaded and unloaded as the host does it: the class
// it registers at load, its own file name, and the load reference DONEDLL adds.
#include <dlfcn.h>

#include <utility>

#include "FrameFixture.h"

namespace frametest {
namespace {

struct TLoadedPlugin {
  void* so = dlopen(FRAME_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  TGetQX5ClientInterfaceProc GetClient =
      so ? reinterpret_cast<TGetQX5ClientInterfaceProc>(dlsym(so, "GetQX5ClientInterface")) : nullptr;
  TDONEDLLProc DoneDll = so ? reinterpret_cast<TDONEDLLProc>(dlsym(so, "DONEDLL")) : nullptr;
};

bool Loaded() {
  void* so = dlopen(FRAME_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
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

}  // namespace
}  // namespace frametest
