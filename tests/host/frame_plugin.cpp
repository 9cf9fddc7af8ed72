// A plug-in made of the frame alone: at load it registers a client class of its own as
// InterfaceClass, as the title pipeline does in the shipped plug-in.
#include "host/intfcom.h"

namespace {

class TFramePluginObject : public zqn::TCommonClientInterface {
 public:
  using zqn::TCommonClientInterface::TCommonClientInterface;
};

class TFramePluginClass : public zqn::TInterfaceClassOf<TFramePluginObject> {
 public:
  constexpr TFramePluginClass() {}
  int32_t CurrentDLLVersion() const override { return 42; }
};

const TFramePluginClass kClass;

struct TStartup {
  TStartup() { zqn::InterfaceClass = &kClass; }
} gStartup;

}  // namespace
