// The edge of the customer-display operation, linked into the test program itself so that
// an allocation can fail on the host's thread: the update is lost, never the host's call,
// and the title log says so once per object.
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WholeFile.h"
#include "host/intfcom.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"
#include "WaitFor.h"
#include "testhost/FaultsDouble.h"
#include "title/Main.h"
#include "title/SenderThread.h"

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

// The sender thread alone, with a host that refuses every command for a while and the
// rates made short: while the video side is out of reach the error is reported again at
// most once per interval, with the titles waiting; the line with the counts comes once per
// interval while the object lives.
TEST(SenderRates, OutageReportsAndSignsOfLife) {
  pipelinetest::TFaults& faults = pipelinetest::TFaults::Get();
  ASSERT_NE(faults.Reset, nullptr) << "the error library double is not on the path";
  faults.Reset();
  const std::string logName = ::testing::TempDir() + "zqn_rates_" + std::to_string(getpid()) + ".log";
  std::remove(logName.c_str());
  std::atomic<bool> down{true}, inDestroy{false};
  std::atomic<int> delivered{0};
  {
    TTitleLogThread log(0, logName, false);
    TSenderSettings settings;
    settings.Log = &log;
    settings.InDestroy = &inDestroy;
    settings.SignOfLifeMs = 400;
    settings.OutageReportMs = 1000;
    settings.SendCommand = [&](const std::string&) {
      TExecuteResult r;
      r.Executed = true;
      r.Delivered = !down;
      if (down) r.Failure = "the link is down";
      if (r.Delivered) ++delivered;
      return r;
    };
    TSenderThread sender(std::move(settings));
    for (const char16_t* u : {u"<?xml version=\"1.0\"?>\r\n<a Situation=\"1\">\r\n</a>\r\n",
                              u"<?xml version=\"1.0\"?>\r\n<a Situation=\"1\">\r\n</a>\r\n"})
      sender.Queue().Enqueue(1, u);
    sender.Queue().Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    down = false;
    ASSERT_TRUE(testwait::WaitFor([&] { return delivered.load() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  std::vector<pipelinetest::TFaults::TEntry> r = faults.Reports();
  ASSERT_GE(r.size(), 3u) << "the first failure, then one a second";
  ASSERT_LE(r.size(), 5u);
  EXPECT_THAT(r[0].Message, HasSubstr("the link is down"));
  for (size_t i = 1; i < r.size(); ++i) {
    EXPECT_THAT(r[i].Message, ::testing::StartsWith("The video side is still out of reach after "));
    EXPECT_THAT(r[i].Message, HasSubstr(": the link is down. 2 titles wait"));
  }
  const std::string text = testfiles::ReadAll(logName);
  std::remove(logName.c_str());
  size_t hourly = 0;
  for (size_t at = 0; (at = text.find(" Titles since the start (hourly): ", at)) != std::string::npos; ++at) ++hourly;
  EXPECT_GE(hourly, 3u) << text;
  EXPECT_LE(hourly, 13u) << text;
  EXPECT_THAT(text, HasSubstr(" Titles since the start (hourly): 2 delivered, 0 waiting, 0 dropped"));
}

}  // namespace
