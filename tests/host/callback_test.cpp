// The host callback replaced while a thread of the library reads it: the replacement lets
// go of the old callback only once no reader is between reading it and holding its own
// reference, so a reader never takes a reference to a callback its host has let go.
#include <atomic>
#include <cstring>
#include <thread>

#include "FrameFixture.h"

namespace frametest {
namespace {

TEST(CallBack, ReplacedWhileTheSenderReadsItIsNeverLetGoUnderTheReader) {
  testhost::TTestHost hosts[2];
  std::atomic<std::thread::id> reader{};
  std::atomic<int> lateReferences{0};
  for (testhost::TTestHost& h : hosts) {
    h.OnCall = [&h, &reader, &lateReferences](const char* op) {
      if (reader.load() != std::this_thread::get_id() || std::strcmp(op, "_AddRef") != 0) return;
      // The reader is slow to take its reference, as a thread that the system suspends
      // there is: the replacement must wait for it.
      std::this_thread::yield();
      if (h.Refs.load() == 0) lateReferences.fetch_add(1);
    };
  }
  SetCallBack(&hosts[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread sender([&] {
    reader.store(std::this_thread::get_id());
    while (!stop.load()) {
      TIntf<iQX5InterfaceCallBack> c = cb();
      if (c) reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000 || reads.load() < 2000; ++i) SetCallBack(&hosts[i % 2 == 0 ? 1 : 0]);
  stop.store(true);
  sender.join();
  SetCallBack(nullptr);
  EXPECT_EQ(lateReferences.load(), 0) << "references taken to a callback its host had let go, in " << reads.load()
                                      << " reads";
  EXPECT_EQ(hosts[0].Refs.load() + hosts[1].Refs.load(), 0);
}

}  // namespace
}  // namespace frametest
