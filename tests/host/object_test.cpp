// The common interface object as the host sees it: its interfaces, its neutral answers,
// its interface information and its error texts.
#include <algorithm>
#include <cstring>

#include "FrameFixture.h"
#include "host/SelfName.h"
#include "standart/Format.h"

namespace frametest {
namespace {

// A row with answered false expects E_NOINTERFACE_ and a nil pointer; name serves only to label a
// failed check.
struct TGuidCase {
  const char* name;
  TGUID iid;
  bool answered;
};

// The reference count is read before each row and compared after it, so a row passes only if
// neither an answer nor a refusal leaves a reference behind.
TEST_F(FrameTest, QueryInterfaceAnswersTheDeclaredInterfacesOnly) {
  iQX5ClientInterface* intf = Open();
  tInterfaceCommon* obj = ObjectOf(1);
  const TGuidCase cases[] = {
      {"IInterface", IID_IInterface, true},
      {"iQX5CommonInterface", IID_iQX5CommonInterface, true},
      {"iQX5ClientInterface", IID_iQX5ClientInterface, true},
      {"iQX5CommonInterface2", IID_iQX5CommonInterface2, false},
      {"iQX5CustDispInterface", IID_iQX5CustDispInterface, false},
      {"iQX5ServerInterface", IID_iQX5ServerInterface, false},
      {"iQX5XMLRPCServer", IID_iQX5XMLRPCServer, false},
      {"IReferentItem", IID_IReferentItem, false},
  };
  for (const TGuidCase& c : cases) {
    void* p = &intf;  // must become nil on refusal
    // For an answered row the count goes to before + 1 with p, stays one higher while again is
    // held, and is back at before after both releases. A refused row must not move it at all.
    const int32_t before = obj->RefCount();
    HResult r = intf->QueryInterface(&c.iid, &p);
    if (c.answered) {
      EXPECT_EQ(r, S_OK_) << c.name;
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(obj->RefCount(), before + 1) << c.name << ": the answer is an owned reference";
      // The same record for the same GUID, through whichever interface it is asked.
      void* again = nullptr;
      // The cast from void* adjusts nothing, so it relies on every answered record starting with
      // the methods of IInterface. The second query goes through the answer itself, not through
      // intf, which shows that each interface leads back to the same object.
      ASSERT_EQ(static_cast<IInterface*>(p)->QueryInterface(&c.iid, &again), S_OK_) << c.name;
      EXPECT_EQ(again, p) << c.name;
      static_cast<IInterface*>(again)->_Release();
      static_cast<IInterface*>(p)->_Release();
    } else {
      EXPECT_EQ(r, E_NOINTERFACE_) << c.name;
      EXPECT_EQ(p, nullptr) << c.name;
    }
    EXPECT_EQ(obj->RefCount(), before) << c.name;
  }
  void* p = nullptr;
  ASSERT_EQ(intf->QueryInterface(&IID_iQX5ClientInterface, &p), S_OK_);
  EXPECT_EQ(p, intf) << "the entry point hands out the client record itself";
  static_cast<IInterface*>(p)->_Release();
}

// The object is created straight from its class here, not through Open, so the test takes the
// first reference itself and must give it back.
TEST_F(FrameTest, CommonClassAnswersOnlyTheCommonInterface) {
  tInterfaceCommon* obj = CommonInterfaceClass()->Create(9);
  obj->_AddRef();
  void* p = nullptr;
  // A refused query may add no reference: if it did, the final _Release would not return 0 and the
  // object would still be counted as live.
  EXPECT_EQ(obj->QueryInterface(&IID_iQX5ClientInterface, &p), E_NOINTERFACE_);
  ASSERT_EQ(obj->QueryInterface(&IID_iQX5CommonInterface, &p), S_OK_);
  EXPECT_EQ(p, obj->Asker());
  static_cast<IInterface*>(p)->_Release();
  EXPECT_EQ(obj->_Release(), 0);
  EXPECT_EQ(LiveInterfaceCount(), 0);
}

TEST_F(FrameTest, ReferencesOfEveryInterfaceCountOnTheObject) {
  iQX5ClientInterface* client = Open();
  void* common = nullptr;
  ASSERT_EQ(client->QueryInterface(&IID_iQX5CommonInterface, &common), S_OK_);
  opened = nullptr;  // the common reference alone keeps the object now
  // _Release returns what is left for the whole object, not for the interface it is called on: 1
  // is the reference held through common. The slot still answers 0 here and turns to -1 only when
  // that last reference goes.
  EXPECT_EQ(client->_Release(), 1);
  EXPECT_EQ(SlotOf(1), 0);
  EXPECT_EQ(static_cast<iQX5CommonInterface*>(common)->_Release(), 0);
  EXPECT_EQ(SlotOf(1), -1);
}

TEST_F(FrameTest, NeutralDefaults) {
  iQX5ClientInterface* intf = Open();
  // The variable holds its own address, a value that is not null and that no default would write,
  // so any store into out shows up in the comparisons.
  void* untouched = &untouched;
  void* out = untouched;
  uint8_t allowByte = 0x5A;  // a pattern no Boolean write leaves
  // The calls see the byte as a TBoolean, but the checks read allowByte itself, so the pattern is
  // never interpreted as a Boolean.
  TBoolean* allow = reinterpret_cast<TBoolean*>(&allowByte);
  tInterfaceEventInfo eventInfo;
  tInterfaceOpInfo opInfo;
  tInterfaceAddDeleteInfo addDelete;
  tInterfaceCashShiftInfo shift;

  EXPECT_EQ(intf->TimerPeriod(), 0u);
  intf->TimerProc();
  intf->OnError(nullptr);
  EXPECT_EQ(intf->GetCardEventInfo(1, nullptr, &eventInfo), ierNotImplemented);
  EXPECT_EQ(intf->GetCardAddInfo(1, 2, nullptr, &out), ierNotImplemented);
  EXPECT_EQ(out, untouched);
  // SetCardAddInfo and OnDoOperation answer ierOk by default; the other calls here that return a
  // code answer ierNotImplemented. A host can tell the two answers apart, so a changed default
  // changes what it sees.
  EXPECT_EQ(intf->SetCardAddInfo(1, 2, nullptr, nullptr), ierOk);
  EXPECT_EQ(intf->OnDoOperation(&opInfo, allow), ierOk);
  EXPECT_EQ(allowByte, 0x5A) << "Allow is not written";
  EXPECT_EQ(intf->SetInterfaceInfo(1, nullptr), ierNotImplemented);
  EXPECT_EQ(intf->GetCardIDFromInput(1, 2, nullptr, &out), ierNotImplemented);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(intf->CheckAddDeleteObject(&addDelete, allow, &out), ierNotImplemented);
  EXPECT_EQ(allowByte, 0x5A);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(intf->ConfirmAddDeleteObject(&addDelete), ierNotImplemented);
  EXPECT_EQ(intf->CloseCashShift(&shift), ierNotImplemented);

  tInterfaceCommon* obj = ObjectOf(1);
  tInterfaceCheckInfo check;
  tInterfacePrintInfo print;
  EXPECT_EQ(obj->CheckTransaction(&check), ierNotImplemented);
  EXPECT_EQ(obj->OnPrintDocument(&print), ierNotImplemented);
  EXPECT_TRUE(obj->About().empty());
  EXPECT_TRUE(obj->LinkInfo().empty());
  // Read last, so that it covers every call above, including TimerProc and OnError, which return
  // nothing to check.
  EXPECT_TRUE(host.Calls().empty()) << "no default asks the host anything";
}

// Both pointers lead to one object, and the buffer is refilled with '#' before each call so that
// the characters a call wrote can be told from those it left alone.
TEST_F(FrameTest, ErrorMessageFormatIsTheSameThroughEveryInterface) {
  iQX5ClientInterface* client = Open();
  void* common = nullptr;
  ASSERT_EQ(client->QueryInterface(&IID_iQX5CommonInterface, &common), S_OK_);
  for (iQX5CommonInterface* intf : {static_cast<iQX5CommonInterface*>(client), static_cast<iQX5CommonInterface*>(common)}) {
    char16_t buf[32];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // MaxLen does not count the terminator: 31 fits a buffer of 32, and the limit of 4 below
    // writes "Exce" to buf[0] to buf[3] and the NUL to buf[4].
    intf->GetErrorMessageFormat(ierException, buf, 31);
    EXPECT_EQ(std::u16string(buf), u"Exception \"%s\"");
    std::fill(std::begin(buf), std::end(buf), u'#');
    intf->GetErrorMessageFormat(ierException, buf, 4);
    EXPECT_EQ(std::u16string(buf), u"Exce") << "at most MaxLen characters, then the NUL";
    // A code without a format still gets a valid empty text: the NUL goes to buf[0], and the '#'
    // in buf[1] shows that nothing follows it.
    for (int32_t err : {0, 3, 4, 6, -1}) {
      std::fill(std::begin(buf), std::end(buf), u'#');
      intf->GetErrorMessageFormat(err, buf, 31);
      EXPECT_EQ(buf[0], 0) << err;
      EXPECT_EQ(buf[1], u'#') << err << ": only the first character is written";
    }
  }
  static_cast<IInterface*>(common)->_Release();
}

TEST_F(FrameTest, LastErrorParamsAreFiveTextsNeverNil) {
  iQX5ClientInterface* intf = Open();
  ObjectOf(1)->LastErrorParams[2] = u"Stock";
  tErrorParams params;
  // Zeroed first, so a pointer that the call does not fill stays null and fails the check below.
  // Parameters that were not set must point to an empty text, since a format may take any of the
  // five.
  std::memset(&params, 0, sizeof params);
  intf->GetLastErrorParams(&params);
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(params.Params[i], nullptr) << i;
    EXPECT_EQ(std::u16string(params.Params[i]), i == 2 ? u"Stock" : u"") << i;
  }
}

TEST_F(FrameTest, InterfaceInformation) {
  // The class holds the version as a number; the host gets it as decimal text, "153" in the table
  // below.
  TTestClass::DLLVersion = 153;
  iQX5ClientInterface* intf = Open();
  struct {
    int32_t id;
    const char* answer;  // nullptr: the host's variable is left as the host set it
  } cases[] = {{iiDLLVersion, "153"}, {iiAbout, nullptr},       {iiProtocolVersion, "25"},
               {iiDLLName, FRAME_TEST_FILE_NAME}, {iiLinkInfo, nullptr}, {iiNumber, "1"},
               {iiReceiptXMLFormat, nullptr}, {iiOptions, nullptr}, {iiMainReport, nullptr},
               {-5, nullptr},           {0, nullptr}};
  for (const auto& c : cases) {
    // Cleared for each row, so the allocation lengths checked below belong to this one request.
    host.ClearCalls();
    void* var = host.MakeHostString("set by the host");
    void* const before = var;
    intf->GetInterfaceInfo(c.id, &var);
    if (c.answer) {
      EXPECT_EQ(host.HostStringValue(var), c.answer) << c.id;
      // Exactly one allocation is expected, of the text's length without a terminator: "153" asks
      // for 3.
      EXPECT_EQ(host.AllocateLengths(), std::vector<int32_t>{static_cast<int32_t>(std::strlen(c.answer))}) << c.id;
    } else {
      EXPECT_EQ(var, before) << c.id;
      EXPECT_EQ(host.HostStringValue(var), "set by the host") << c.id;
      EXPECT_TRUE(host.AllocateLengths().empty()) << c.id;
    }
    // Only the string that var ends up with is freed here. When an answer replaced the host's
    // first string, that one must already be gone, or the count of live strings after the loop
    // would not be 0.
    host.FreeHostString(var);
  }
  EXPECT_EQ(host.LiveHostStrings(), 0);
}

TEST_F(FrameTest, LastInterfaceErrorText) {
  Open();
  tInterfaceCommon* obj = ObjectOf(1);
  EXPECT_EQ(obj->LastInterfaceErrorText(ierException), "Exception \"\"");
  EXPECT_EQ(obj->LastInterfaceErrorText(ierVersionNotSupported), "Version not supported by interface");
  EXPECT_EQ(obj->LastInterfaceErrorText(ierMidServVersionTooLow), "");
  // The format of ierException has a single %s, which takes parameter 0; the filled parameter 1 is
  // ignored without an error. The UTF-16 parameter comes out as UTF-8.
  obj->LastErrorParams[0] = u"Щи";
  obj->LastErrorParams[1] = u"unused";
  EXPECT_EQ(obj->LastInterfaceErrorText(ierException), "Exception \"Щи\"");

  // A format of the object's own takes the five parameters in order.
  obj->LastErrorParams[4] = u"five";
  // Parameters 2 and 3 are still empty, which gives the two empty fields in "|||", and %% becomes
  // a single percent sign.
  TTestObject::MessageFormat = u"%s|%s|%s|%s|%s 100%%";
  EXPECT_EQ(obj->LastInterfaceErrorText(1), "Щи|unused|||five 100%");
  // Three ways to fail: six %s for five parameters, a %d that would have to take a text, and an
  // unknown conversion. Each must throw and not return a partly filled text.
  for (const char16_t* bad : {u"%s%s%s%s%s%s", u"order %d", u"%q"}) {
    TTestObject::MessageFormat = bad;
    EXPECT_THROW(obj->LastInterfaceErrorText(1), EFormatError) << platform::Utf16ToUtf8(bad);
  }
}

// The cut comes after the last separator, and both kinds count on every system, so a Windows path
// gives the same name on Linux. A path that ends in a separator has no file name and gives an
// empty text.
TEST(SelfName, StripFolderTakesTheFileNameOfEitherSeparator) {
  struct {
    const char *path, *name;
  } cases[] = {{"C:\\QX5\\Plugins\\ZQNVidT.dll", "ZQNVidT.dll"}, {"/opt/qx5/plugins/ZQNVidT.so", "ZQNVidT.so"},
               {"ZQNVidT.so", "ZQNVidT.so"}, {"C:\\QX5\\", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(StripFolder(c.path), c.name) << c.path;
}

TEST(EngDefaultInterfaceError, Texts) {
  struct {
    int32_t err;
    const char* text;
  } cases[] = {{1, "Interface not loaded"},       {2, "function not implemented"},
               {5, "Exception raised"},           {9, "Illegal card format"},
               {13, "Bad interface parameters"},  {17, "Device was locked"},
               {19, "Confirm transaction error"}, {20, "Rollback transaction error"},
               {24, "Error connecting to service"}};
  for (const auto& c : cases) EXPECT_EQ(EngDefaultInterfaceError(c.err), c.text) << c.err;
  // Codes without a text give an empty string and no general message, also when they are zero,
  // negative or far outside the range of known codes.
  for (int32_t err : {0, 10, 11, 12, 21, 22, 23, 25, 26, 27, 28, 29, -1, 1000, 10000})
    EXPECT_EQ(EngDefaultInterfaceError(err), "") << err;
}

}  // namespace
}  // namespace frametest
