/*
 * Gives every frame test a known starting state and checks that the frame lets go of the host
 * afterwards. The state is shared: the test class and object keep their settings in statics, and
 * the frame its class and registry in globals, so SetUp resets the former and TearDown the latter.
 * Tests obtain objects through the exported function, then look behind them through the registry.
 */
#include "FrameFixture.h"

namespace frametest {

int TTestObject::InitCount = 0;
std::function<int32_t()> TTestObject::OnInitialize;
std::u16string TTestObject::MessageFormat;
int32_t TTestClass::DLLVersion = 7;
std::string TTestClass::MinMid;

int32_t TTestObject::Initialize() {
  ++InitCount;
  return OnInitialize ? OnInitialize() : ierNoError;
}

// Copies at most MaxLen units and then writes the terminator, so Buffer needs room for MaxLen + 1:
// with MaxLen 4, five units.
void TTestObject::GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen) {
  if (MessageFormat.empty()) return TCommonClientInterface::GetErrorMessageFormat(err, Buffer, MaxLen);
  size_t n = MessageFormat.copy(Buffer, static_cast<size_t>(MaxLen));
  Buffer[n] = 0;
}

const TTestClass* TestClass() {
  static const TTestClass c;
  return &c;
}

void FrameTest::SetUp() {
  TTestObject::InitCount = 0;
  TTestObject::OnInitialize = nullptr;
  TTestObject::MessageFormat.clear();
  TTestClass::DLLVersion = 7;
  TTestClass::MinMid.clear();
  InterfaceClass = TestClass();
}

void FrameTest::TearDown() {
  // The object goes first, while the frame still has its callback; the registry is emptied only
  // after DONEDLL.
  if (opened) opened->_Release();
  opened = nullptr;
  DONEDLL();
  AllInterfaces().clear();
  InterfaceClass = CommonInterfaceClass();
  EXPECT_EQ(host.Refs.load(), 0) << "the frame keeps no reference to the host after DONEDLL";
}

int32_t FrameTest::Client(int32_t number, iQX5ClientInterface** intf, testhost::TTestHost* h) {
  int32_t version = CurrentInterfaceProtocolVersion;
  return GetQX5ClientInterface(&version, h ? h : &host, number, intf);
}

iQX5ClientInterface* FrameTest::Open() {
  if (!opened) {
    EXPECT_EQ(Client(1, &opened), ierNoError);
  }
  return opened;
}

int FrameTest::SlotOf(int32_t number) {
  const auto& all = AllInterfaces();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] && all[i]->Number == number) return static_cast<int>(i);
  return -1;
}

tInterfaceCommon* FrameTest::ObjectOf(int32_t number) {
  int s = SlotOf(number);
  return s < 0 ? nullptr : AllInterfaces()[static_cast<size_t>(s)];
}

// The text is copied out before the host frees the variable.
std::string Take(testhost::TTestHost& h, void*& var) {
  std::string s = h.HostStringValue(var);
  if (var) h.FreeHostString(var);
  return s;
}

}  // namespace frametest
