// The edge of the customer-display operation, linked into the test program itself so that
// an allocation can fail on the host's thread: the update is lost, never the host's call,
// and the title log says so once per object.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WholeFile.h"
#include "host/intfcom.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"
#include "title/Main.h"

namespace {

// Armed on one thread: its next allocation fails.
thread_local bool tFailNextAllocation = false;

void* Allocate(std::size_t n) {
  if (tFailNextAllocation) {
    tFailNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zqn;
using ::testing::HasSubstr;

TEST(CustDispEdge, AnUpdateLostToAnExceptionIsLoggedOnce) {
  ASSERT_NE(VideoTitleInterfaceClass(), nullptr);
  testhost::TTestHost host;
  const std::string logName = ::testing::TempDir() + "zqn_edge_" + std::to_string(getpid()) + ".log";
  std::remove(logName.c_str());
  host.StrOwnParams[0] = logName;
  int32_t version = 25;
  iQX5ClientInterface* client = nullptr;
  ASSERT_EQ(FrameGetClientInterface(&version, &host, 1, &client), 0);
  void* p = nullptr;
  ASSERT_EQ(client->QueryInterface(&IID_iQX5CustDispInterface, &p), 0);
  auto* disp = static_cast<iQX5CustDispInterface*>(p);
  const std::u16string update = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a Situation=\"1\">\r\n</a>\r\n";
  for (int i = 0; i < 2; ++i) {
    tFailNextAllocation = true;
    disp->CustDispUpdate(1, update.c_str());  // returns to the host as usual
    tFailNextAllocation = false;
  }
  disp->CustDispUpdate(1, update.c_str());
  disp->_Release();
  client->_Release();
  FrameDoneDLL();
  const std::string log = testfiles::ReadAll(logName);
  std::remove(logName.c_str());
  const std::string line = " A customer-display update was lost before it reached the queue: ";
  size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once per object";
  EXPECT_THAT(log.substr(first), HasSubstr("bad_alloc"));
  std::remove(logName.c_str());
}

}  // namespace
