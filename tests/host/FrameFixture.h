// Shared set-up of the frame tests: a test host, a client class of the tests' own
// registered as InterfaceClass, and a clean frame after every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "host/RegDLLc.h"
#include "testhost/TestHost.h"
#include "host/intfcom.h"

// The exports, compiled into this test program.
extern "C" zqn::TBoolean ZQN_REGISTER INITDLL(uint32_t, void*, int32_t, ZQN_STACK3(uint16_t, zqn::tDLLInfo*, int32_t*));
extern "C" void ZQN_REGISTER DONEDLL();
extern "C" int32_t ZQN_STDCALL GetQX5ClientInterface(int32_t*, zqn::iQX5InterfaceCallBack*, int32_t, zqn::iQX5ClientInterface**);
extern "C" int32_t ZQN_STDCALL GetQX5ServerInterface(int32_t*, zqn::iQX5InterfaceCallBack*, int32_t, zqn::iQX5ServerInterface**);
extern "C" void ZQN_STDCALL QX5InterfaceClientEvents(int32_t, zqn::tInterfaceEvents*);
extern "C" void ZQN_STDCALL QX5InterfaceServerEvents(int32_t, zqn::tInterfaceEvents*);

namespace frametest {

using namespace zqn;

// A client object whose Initialize the test decides.
class TTestObject : public TCommonClientInterface {
 public:
  explicit TTestObject(int32_t n) : TCommonClientInterface(n) {}
  int32_t Initialize() override;
  // A message format of the test's own; empty: the base's.
  void GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen) override;
  static int InitCount;
  static std::function<int32_t()> OnInitialize;
  static std::u16string MessageFormat;
};

class TTestClass : public TInterfaceClassOf<TTestObject> {
 public:
  constexpr TTestClass() {}
  int32_t CurrentDLLVersion() const override { return DLLVersion; }
  std::string MinMidServVersion() const override { return MinMid; }
  static int32_t DLLVersion;
  static std::string MinMid;
};

const TTestClass* TestClass();

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // GetQX5ClientInterface through the export, protocol 25.
  int32_t Client(int32_t number, iQX5ClientInterface** intf, testhost::TTestHost* h = nullptr);
  // The registry slot that holds an object of this number, or -1.
  static int SlotOf(int32_t number);
  // The object behind an interface record (they are all of one class in these tests).
  static tInterfaceCommon* ObjectOf(int32_t number);
  // A client object of number 1 obtained through the export; released after the test.
  iQX5ClientInterface* Open();

  iQX5ClientInterface* opened = nullptr;

  testhost::TTestHost host;
};

// Reads a host string variable the library wrote, then frees it.
std::string Take(testhost::TTestHost& h, void*& var);

}  // namespace frametest
