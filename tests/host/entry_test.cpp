// The entry points, the version checks and the registry, called as the host calls them.
#include <cstring>

#include "FrameFixture.h"

namespace frametest {
namespace {

// Gives every byte the same known value, so a test can compare whole records with memcmp and
// notice a write to a field it does not name.
tDLLInfo Filled(uint8_t byte) {
  tDLLInfo info;
  std::memset(&info, byte, sizeof info);
  return info;
}

TEST_F(FrameTest, InitDllFillsTheRecordForInterfaceKindOrAny) {
  // Both kinds end in the same record: a host that asks with 0 still reads DLLtype 3 back.
  for (int32_t type : {0, 3}) {
    tDLLInfo info = Filled(0xAB);
    int32_t error = -1;
    EXPECT_TRUE(CallINITDLL(&INITDLL, 1, nullptr, type, 5, &info, &error)) << type;
    EXPECT_EQ(info.DLLtype, 3);
    EXPECT_EQ(info.DLLVersion, 7);
    EXPECT_EQ(error, -1) << "error is not written on success";
    // The expected record starts from the same 0xAB pattern and gets just the two fields set by
    // hand, so the comparison covers the rest of the record too.
    tDLLInfo untouched = Filled(0xAB);
    untouched.DLLtype = 3;
    untouched.DLLVersion = 7;
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "only DLLtype and DLLVersion change";
  }
}

TEST_F(FrameTest, InitDllRefusesOtherKindsWithoutTouchingTheRecord) {
  for (int32_t type : {1, 2, 4, -1}) {
    tDLLInfo info = Filled(0x5A), before = Filled(0x5A);
    int32_t error = 0;
    EXPECT_FALSE(CallINITDLL(&INITDLL, 1, nullptr, type, 5, &info, &error)) << type;
    EXPECT_EQ(error, deInvalidType);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  }
}

TEST_F(FrameTest, InitDllReportsARangeErrorAsInitializationError) {
  // 65536 is one more than 16 bits can hold. It is refused here and 65535 is accepted below, which
  // pins the limit between the two.
  TTestClass::DLLVersion = 65536;
  tDLLInfo info = Filled(0);
  int32_t error = 0;
  EXPECT_FALSE(CallINITDLL(&INITDLL, 1, nullptr, 3, 5, &info, &error));
  EXPECT_EQ(error, deInitializationError);
  TTestClass::DLLVersion = 65535;
  EXPECT_TRUE(CallINITDLL(&INITDLL, 1, nullptr, 3, 5, &info, &error));
  EXPECT_EQ(info.DLLVersion, 65535);
}

TEST_F(FrameTest, EventSets) {
  // All bits start set, so an implementation that merely added its events to the old value would
  // fail. The expected 0x18000000 has two bits, 27 and 28.
  tInterfaceEvents ev = 0xFFFFFFFF;
  QX5InterfaceClientEvents(7, &ev);
  EXPECT_EQ(ev, 0x18000000u);
  EXPECT_TRUE(EventInSet(ev, ieCustDispUpdate) && EventInSet(ev, ieReceiveXML));
  // ev still holds the client set here, so the 0 shows that the server call overwrites it.
  QX5InterfaceServerEvents(7, &ev);
  EXPECT_EQ(ev, 0u);
}

TEST_F(FrameTest, ProtocolNegotiation) {
  // Numbers up to 25 are accepted and come back as asked. The same number also serves as the
  // object number, so each round works on an object of its own.
  for (int32_t asked : {1, 24, 25}) {
    int32_t version = asked;
    iQX5ClientInterface* intf = nullptr;
    EXPECT_EQ(GetQX5ClientInterface(&version, &host, asked, &intf), ierNoError);
    EXPECT_EQ(version, asked);
    ASSERT_NE(intf, nullptr);
    intf->_Release();
  }
  // A second host shows which callback cb holds after the refusal: the request hands over this
  // one, and the first host's count must drop to 0.
  testhost::TTestHost other;
  int32_t version = 26;
  iQX5ClientInterface* intf = reinterpret_cast<iQX5ClientInterface*>(&version);  // must stay unwritten
  EXPECT_EQ(GetQX5ClientInterface(&version, &other, 1, &intf), ierVersionNotSupported);
  // The refused 26 comes back as 25, the highest number accepted in the loop above.
  EXPECT_EQ(version, 25);
  EXPECT_EQ(intf, reinterpret_cast<iQX5ClientInterface*>(&version));
  EXPECT_EQ(cb().get(), &other) << "a refused request still leaves its callback in cb";
  EXPECT_EQ(host.Refs.load(), 0) << "the earlier callback was released";
  // other is a local of this test, so cb must let go of it before the scope ends.
  DONEDLL();
  EXPECT_EQ(other.Refs.load(), 0);
}

TEST_F(FrameTest, SameNumberGivesTheSameObjectInitialisedOnce) {
  iQX5ClientInterface *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(Client(1, &a), ierNoError);
  ASSERT_EQ(Client(1, &b), ierNoError);
  ASSERT_EQ(Client(2, &c), ierNoError);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // Three requests, two distinct numbers, two initialisations: the second request for number 1
  // found the registered object and took one more reference to it.
  EXPECT_EQ(TTestObject::InitCount, 2);
  EXPECT_EQ(ObjectOf(1)->RefCount(), 2);
  EXPECT_EQ(host.Refs.load(), 1) << "cb keeps one reference; the entry point's own is gone";
  // a and b are one object with a count of 2, so the first release leaves it registered and the
  // second one ends it.
  a->_Release();
  b->_Release();
  EXPECT_EQ(SlotOf(1), -1) << "the last release destroys and unregisters the object";
  c->_Release();
}

TEST_F(FrameTest, FailedInitializeLeavesNoObject) {
  TTestObject::OnInitialize = [] { return ierInitializationError; };
  // A pointer that is not nil and is never dereferenced. Finding nil afterwards proves that the
  // failing call wrote the result, unlike a refused protocol version, which leaves it alone.
  iQX5ClientInterface* intf = reinterpret_cast<iQX5ClientInterface*>(&host);
  EXPECT_EQ(Client(4, &intf), ierInitializationError);
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(SlotOf(4), -1);
  EXPECT_EQ(LiveInterfaceCount(), 0);
}

TEST_F(FrameTest, RaisingInitializeOrCastGivesExceptionCodeAndNoObject) {
  // The return type has to be spelled out: a lambda that just throws would be deduced as returning
  // void.
  TTestObject::OnInitialize = []() -> int32_t { throw Exception("boom"); };
  iQX5ClientInterface* intf = reinterpret_cast<iQX5ClientInterface*>(&host);
  EXPECT_EQ(Client(4, &intf), ierException);
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(LiveInterfaceCount(), 0);

  // The common class answers no client interface: the cast fails.
  InterfaceClass = CommonInterfaceClass();
  // The previous request left nil here, so the marker is set again; otherwise the nil check below
  // would prove nothing.
  intf = reinterpret_cast<iQX5ClientInterface*>(&host);
  EXPECT_EQ(Client(5, &intf), ierException);
  EXPECT_EQ(intf, nullptr);
  EXPECT_EQ(LiveInterfaceCount(), 0);

  // A registered object of the number that answers no client interface: the same code and
  // nil, and the object, which the request did not create, stays.
  InterfaceClass = TestClass();
  // Creates the object directly through the common class, past the entry point, so that number 6
  // is already registered when the request comes.
  tInterfaceCommon* common = CommonInterfaceClass()->Create(6);
  common->_AddRef();
  intf = reinterpret_cast<iQX5ClientInterface*>(&host);
  EXPECT_EQ(Client(6, &intf), ierException);
  EXPECT_EQ(intf, nullptr);
  // The 1 comes from the request for number 4, which counted before it threw. Number 5 was made by
  // the common class and number 6 was found, so neither adds to it.
  EXPECT_EQ(TTestObject::InitCount, 1) << "no object was created for the request";
  EXPECT_EQ(SlotOf(6), 0);
  // The reference taken above is the last one, so the failed request left the count balanced.
  EXPECT_EQ(common->_Release(), 0);
}

TEST_F(FrameTest, NoInterfaceClassFailsCleanly) {
  InterfaceClass = nullptr;
  iQX5ClientInterface* intf = nullptr;
  EXPECT_EQ(Client(1, &intf), ierInterfaceNotLoaded);
  EXPECT_EQ(intf, nullptr);
  tDLLInfo info = Filled(0);
  int32_t error = 0;
  // Without a class there is no version to report, so even the accepted kind 3 is refused.
  EXPECT_FALSE(CallINITDLL(&INITDLL, 1, nullptr, 3, 5, &info, &error));
  EXPECT_EQ(error, deInitializationError);
}

TEST_F(FrameTest, ServerRequestChecksTheDatabaseThenCreatesNothing) {
  // The limit lies at 89: 88 is too low, and so is a parameter the host does not know. Passing the
  // check leads to ierNotImplemented, still without an object.
  struct {
    bool present;
    int32_t db;
    int32_t expected;
  } cases[] = {{false, 0, ierCheckDBVersionTooLow}, {true, 88, ierCheckDBVersionTooLow}, {true, 89, ierNotImplemented},
               {true, 120, ierNotImplemented}};
  for (const auto& c : cases) {
    host.IntSysParams.clear();
    if (c.present) host.IntSysParams[SysParCheckDBVersion] = c.db;
    int32_t version = 25;
    iQX5ServerInterface* intf = nullptr;
    EXPECT_EQ(GetQX5ServerInterface(&version, &host, 3, &intf), c.expected) << c.db;
    EXPECT_EQ(intf, nullptr);
    EXPECT_EQ(LiveInterfaceCount(), 0);
  }
  // A client request asks for no database version.
  host.ClearCalls();
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(Client(3, &intf), ierNoError);
  EXPECT_EQ(host.CallCount("GetIntSysParameter"), 0);
  EXPECT_EQ(host.CallCount("GetStrSysParameter"), 0);
  intf->_Release();
}

TEST_F(FrameTest, MiddleServerVersionCheck) {
  TTestClass::MinMid = "7.10";
  // Parts compare as numbers, so 7.9 is below 7.10 although it would sort after it as text. A
  // missing or empty version counts as too low.
  struct {
    const char* hostVersion;  // nullptr: the host does not know the parameter
    int32_t expected;
  } cases[] = {{nullptr, ierMidServVersionTooLow}, {"", ierMidServVersionTooLow}, {"7.9", ierMidServVersionTooLow},
               {"7.10", ierNoError}, {"7.10.1", ierNoError}, {"8", ierNoError}};
  for (const auto& c : cases) {
    host.StrSysParams.clear();
    if (c.hostVersion) host.StrSysParams[SysParMidServVersion] = c.hostVersion;
    iQX5ClientInterface* intf = nullptr;
    EXPECT_EQ(Client(1, &intf), c.expected) << (c.hostVersion ? c.hostVersion : "(none)");
    if (intf) intf->_Release();
  }
}

TEST_F(FrameTest, RegistrySlotsGrowByFourAndAreReused) {
  iQX5ClientInterface* intf[6] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Client(10 + i, &intf[i]), ierNoError);
  // Three objects already give four slots, the fourth being empty. Number 13 fills it, and number
  // 14 forces the next step to eight.
  EXPECT_EQ(AllInterfaces().size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SlotOf(10 + i), i);
  ASSERT_EQ(Client(13, &intf[3]), ierNoError);
  ASSERT_EQ(Client(14, &intf[4]), ierNoError);
  EXPECT_EQ(AllInterfaces().size(), 8u);
  EXPECT_EQ(SlotOf(14), 4);
  // The slot is set to null, not closed up, so the other objects keep their indexes.
  intf[1]->_Release();
  EXPECT_EQ(AllInterfaces()[1], nullptr);
  // Slots 5 to 7 are free as well; the lowest free slot, 1, is taken.
  ASSERT_EQ(Client(15, &intf[5]), ierNoError);
  EXPECT_EQ(SlotOf(15), 1);
  EXPECT_EQ(AllInterfaces().size(), 8u);
  // Index 1 is left out because that object was released above and its pointer is dead.
  for (int i : {0, 2, 3, 4, 5}) intf[i]->_Release();
  EXPECT_EQ(AllInterfaces().size(), 8u) << "the registry never shrinks";
}

TEST_F(FrameTest, DoneDllForgetsObjectsButLeavesThemUsable) {
  iQX5ClientInterface* intf = nullptr;
  ASSERT_EQ(Client(1, &intf), ierNoError);
  DONEDLL();
  EXPECT_TRUE(AllInterfaces().empty());
  EXPECT_FALSE(cb());
  EXPECT_EQ(host.Refs.load(), 0);
  // The object still answers; with no callback its host string stays untouched.
  void* var = nullptr;
  intf->GetInterfaceInfo(iiNumber, &var);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(intf->TimerPeriod(), 0u);
  // The last release runs with an empty registry, so destroying an object must not depend on
  // finding its slot.
  EXPECT_EQ(intf->_Release(), 0);
  // A later request starts a new registry.
  ASSERT_EQ(Client(1, &intf), ierNoError);
  EXPECT_EQ(SlotOf(1), 0);
  intf->_Release();
}

// ---- Versions ----------------------------------------------------------------------------
TEST(CompareVersions, Table) {
  // Parts are compared from the left as a number, then by the text after it. "1.02" equals "1.2",
  // while "1.2a" and "1.2b" tie at 2 and differ in the rest. A missing part ranks below a part 0,
  // so "1.2" comes before "1.2.0". In "7. 1" the last part keeps its blank and reads as number 0,
  // which is below 1.
  struct {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"7.10", "7.9", 1},      {"7.9", "7.10", -1},    {"1.02", "1.2", 0},     {"1.2", "1.2.0", -1},
      {"1.2a", "1.2b", -1},    {"2", "1.9.9", 1},      {"", "", 0},            {"", "1", -1},
      {"1", "", 1},            {" 7 .1", "7.1", 0},    {"7. 1", "7.1", -1},    {"abc", "abc", 0},
      {"1.x", "1.10", -1},     {"10", "9", 1},         {"1.0", "1", 1},
      {"99999999999.1", "2147483647.1", 0},  // saturates at the largest 32-bit number
      {"99999999999", "2147483646", 1},
  };
  for (const auto& c : cases) {
    int r = CompareVersions(c.a, c.b);
    // Reduced to its sign, since callers may rely on the sign of the result but not on its size.
    int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(CompareVersions, ExtractFirstTrimsOnlyBeforeADot) {
  std::u16string s = u" 7 .\t2 . 3";
  // The part and its dot are cut from s itself, so each call continues where the one before
  // stopped, and the order of these checks matters.
  EXPECT_EQ(ExtractFirst(s), u"7");
  EXPECT_EQ(s, u"\t2 . 3");
  EXPECT_EQ(ExtractFirst(s), u"2");
  EXPECT_EQ(ExtractFirst(s), u" 3") << "the last part is taken unchanged";
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(CompareSimpleVer(u" 3", u"0"), 1) << "a leading blank makes the part non-numeric (number 0, rest \" 3\")";
}

}  // namespace
}  // namespace frametest
