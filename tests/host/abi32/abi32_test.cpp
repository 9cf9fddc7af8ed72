// The plug-in's boundary as the 32-bit host reaches it: the exports and interface slots
// called with the host's instruction sequences, and the plug-in calling host operations
// that are entered the host's way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "AbiHost.h"
#include "HostCall.h"
#include "host/RegDLLc.h"
#include "host/intfcom.h"
#include "platform/platform.h"

extern "C" zqn::TBoolean ZQN_REGISTER INITDLL(uint32_t, void*, int32_t, ZQN_STACK3(uint16_t, zqn::tDLLInfo*, int32_t*));
extern "C" int32_t ZQN_STDCALL GetQX5ClientInterface(int32_t*, zqn::iQX5InterfaceCallBack*, int32_t, zqn::iQX5ClientInterface**);
extern "C" void ZQN_REGISTER DONEDLL();

namespace abi32 {
namespace {

using namespace zqn;

// Word() squeezes addresses into 32 bits, which loses nothing only in a 32-bit build.
static_assert(sizeof(void*) == 4, "the host's ABI is 32-bit");

// ---- The shipped plug-in, loaded as the host loads it ----------------------------------
class ShippedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    module = platform::LoadModule(ZQN_PLUGIN_FILE);
    ASSERT_NE(module, nullptr) << platform::LastLoadErrorText();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and the module is null then.
    if (module) platform::FreeModule(module);
  }
  // A missing export fails the test here but still returns null, as a fatal assertion cannot be
  // used in a function that returns a value.
  const void* Export(const char* name) {
    void* p = platform::GetModuleProc(module, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  platform::TModuleHandle module = nullptr;
};

TEST_F(ShippedPlugin, InitDllWithTheRegisterConvention) {
  tDLLInfo info;
  // A pattern in every byte shows afterwards which fields INITDLL wrote and which it left alone.
  std::memset(&info, 0xAB, sizeof info);
  int32_t error = -1;
  // handle, MemMgr and TypeNeeded in EAX, EDX, ECX; VersionNeeded, DLLInfo, error pushed.
  THostCallResult r = CallRegister(Export("INITDLL"), {0x400000, Word(nullptr), 3, 5, Word(&info), Word(&error)});
  // Only the low byte is compared, since a one-byte result leaves the rest of EAX undefined.
  EXPECT_EQ(r.eax & 0xFF, 1u);
  EXPECT_EQ(r.stackImbalance, 0) << "INITDLL removes its three stack arguments";
  EXPECT_EQ(info.DLLtype, 3);
  EXPECT_EQ(info.DLLVersion, 153);
  EXPECT_EQ(GetShortStr(info.Description), "ZQN Video Title Interface");
  EXPECT_EQ(info.Handle, 0xABABABABu) << "the host's fields are not touched";
  // Success leaves the error variable as it was; it is written when the call is refused, as below.
  EXPECT_EQ(error, -1);

  // A new pattern, so that values from the successful call cannot pass for new ones. Type 2 is
  // asked for instead of 3, and the refusal must leave the record untouched.
  std::memset(&info, 0x5A, sizeof info);
  r = CallRegister(Export("INITDLL"), {0x400000, Word(nullptr), 2, 5, Word(&info), Word(&error)});
  EXPECT_EQ(r.eax & 0xFF, 0u);
  EXPECT_EQ(r.stackImbalance, 0);
  EXPECT_EQ(error, deInvalidType);
  EXPECT_EQ(info.DLLtype, 0x5A5A5A5A);

  r = CallRegister(Export("DONEDLL"), {});
  EXPECT_EQ(r.stackImbalance, 0);
}

TEST_F(ShippedPlugin, EventExportsWithStdcall) {
  // All bits set, so the exact value below shows that the whole word was written and not merely
  // added to.
  tInterfaceEvents ev = 0xFFFFFFFF;
  THostCallResult r = CallStdcall(Export("QX5InterfaceClientEvents"), {7, Word(&ev)});
  EXPECT_EQ(r.stackImbalance, 0) << "stdcall: the callee removes its arguments";
  EXPECT_EQ(ev, 0x18000000u);
  // The variable still holds 0x18000000 from the client call, so the 0 must come from this one.
  r = CallStdcall(Export("QX5InterfaceServerEvents"), {7, Word(&ev)});
  EXPECT_EQ(r.stackImbalance, 0);
  EXPECT_EQ(ev, 0u);
}

// ---- The frame with an object class of the test's own and the assembly-entered host ----
class TAbiObject : public TCommonClientInterface {
 public:
  using TCommonClientInterface::TCommonClientInterface;
};
class TAbiClass : public TInterfaceClassOf<TAbiObject> {
 public:
  constexpr TAbiClass() {}
};
// InterfaceClass keeps a pointer to this object, so it has to outlive every test.
const TAbiClass kAbiClass;

// Opens object number 1 through the export, called with the host's instruction sequence, and
// checks on the way out that the plug-in side holds no reference or string of the host any more.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the export is called, so that the object it creates is of the test's class.
    InterfaceClass = &kAbiClass;
    int32_t version = CurrentInterfaceProtocolVersion;
    THostCallResult r = CallStdcall(reinterpret_cast<const void*>(&GetQX5ClientInterface),
                                    {Word(&version), Word(&host), 1, Word(&intf)});
    ASSERT_EQ(r.eax, 0u);
    ASSERT_EQ(r.stackImbalance, 0);
    ASSERT_NE(intf, nullptr);
  }
  void TearDown() override {
    if (intf) {
      // Slot 2 is _Release; a result of 0 means the tests gave back every reference they took
      // themselves.
      EXPECT_EQ(CallStdcall(Slot(intf, 2), {Word(intf)}).eax, 0u) << "_Release frees the object";
    }
    // Must come before the checks on the host, because the frame keeps its reference to the
    // callback until then.
    DONEDLL();
    InterfaceClass = CommonInterfaceClass();
    EXPECT_EQ(host.refs, 0);
    EXPECT_TRUE(host.strings.empty());
  }
  TAbiHost host;
  void* intf = nullptr;
};

TEST_F(Frame, InterfaceSlotsWithStdcall) {
  char16_t buf[64];
  // Filled with a visible character, so that a missing terminator would show up as "#" in the
  // text.
  std::fill(std::begin(buf), std::end(buf), u'#');
  THostCallResult r = CallStdcall(Slot(intf, 3), {Word(intf), ierException, Word(buf), 63});
  EXPECT_EQ(r.stackImbalance, 0);
  EXPECT_EQ(std::u16string(buf), u"Exception \"%s\"");

  void* common = nullptr;
  // Slot 0 is QueryInterface: the interface it returns has its own table but shares the object's
  // reference count.
  r = CallStdcall(Slot(intf, 0), {Word(intf), Word(&IID_iQX5CommonInterface), Word(&common)});
  EXPECT_EQ(r.eax, 0u);
  EXPECT_EQ(r.stackImbalance, 0);
  ASSERT_NE(common, nullptr);
  std::fill(std::begin(buf), std::end(buf), u'#');
  // A limit of 4 counts characters without the terminator, so "Exce" and a zero are written, five
  // units in all.
  CallStdcall(Slot(common, 3), {Word(common), ierException, Word(buf), 4});
  EXPECT_EQ(std::u16string(buf), u"Exce");
  // One reference remains, the one SetUp obtained through intf.
  EXPECT_EQ(CallStdcall(Slot(common, 2), {Word(common)}).eax, 1u);

  EXPECT_EQ(CallStdcall(Slot(intf, 9), {Word(intf), 1, 2, 0, 0}).eax, uint32_t(ierOk)) << "SetCardAddInfo";
  EXPECT_EQ(CallStdcall(Slot(intf, 8), {Word(intf), 1, 2, 0, 0}).eax, uint32_t(ierNotImplemented)) << "GetCardAddInfo";
}

TEST_F(Frame, PluginWritesHostStringsThroughTheRegisterConvention) {
  struct {
    int32_t id;
    const char* answer;
  } cases[] = {{iiNumber, "1"}, {iiProtocolVersion, "25"}, {iiDLLName, ABI32_TEST_FILE_NAME}};
  for (const auto& c : cases) {
    // Drops what was logged for the previous case, so the comparison below sees this call alone.
    host.calls.clear();
    void* var = nullptr;
    THostCallResult r = CallStdcall(Slot(intf, 12), {Word(intf), Word(c.id), Word(&var)});
    EXPECT_EQ(r.stackImbalance, 0);
    EXPECT_EQ(host.Value(var), c.answer) << c.id;
    // Exactly one host call is allowed, with the answer's length: "25" must give "AllocateString
    // 2".
    EXPECT_EQ(host.calls, std::vector<std::string>{"AllocateString " + std::to_string(std::strlen(c.answer))});
    // Freed here because TearDown expects the host to hold no strings.
    host.FreeString(var);
  }
}

TEST_F(Frame, ExecuteXmlCallsTheExecutorWithTheRegisterConvention) {
  host.answer = "<ok>Готово</ok>";
  host.calls.clear();
  const std::string cmd = "<d>Щи 100%</d>";
  // The answer has to come back unchanged, the letters outside ASCII included.
  EXPECT_EQ(ExecuteXML(cmd), "<ok>Готово</ok>");
  // The command is sent as it is, with the percent sign unescaped, between the XML declaration
  // with the QX5Query tag and its end tag.
  const std::string request = "<?xml version=\"1.0\" encoding=\"utf-8\"?><QX5Query>" + cmd + "</QX5Query>";
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0], request);
  // The size counts bytes, two for each Cyrillic letter in UTF-8. The last entry is the plug-in
  // freeing the answer by asking for length 0. Releasing the executor is not logged; the reference
  // count checked in TearDown covers it.
  EXPECT_EQ(host.calls, (std::vector<std::string>{
                            "QueryInterface",
                            "CallQX5XMLRPCString nil," + std::to_string(request.size()) + ",nil answer",
                            "StringLength",
                            "AllocateString 0",
                        }));
}

}  // namespace
}  // namespace abi32
