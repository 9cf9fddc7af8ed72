// The video side out of reach through the plug-in's exports: the host's XML executor
// raises while the link is down, as a till's host does. Titles wait and go out once each,
// in order, when it is back; what could not wait is counted and told in the title log.
// The long outages run as ctest entries of their own (tests/title/CMakeLists.txt).
#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/hostcall.h"
#include "testhost/PipelineFixture.h"

#if defined(_WIN32)
#include "platform/win32.h"
#endif

using namespace zqn;
using namespace zqn::pipelinetest;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

namespace {

// The host's code raises as the host's code does: its runtime's exception on Windows, a
// C++ exception elsewhere.
[[noreturn]] void RaiseInHost() {
#if defined(_WIN32)
  ::RaiseException(0x0EEDFADE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  std::abort();
#else
  throw std::runtime_error("the link to the video system is down");
#endif
}

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// An update of the till at its own time of day.
std::string TillUpdate(const std::string& name, int second, const std::string& dishes = "") {
  char at[32];
  std::snprintf(at, sizeof at, "2026-12-22T11:52:%02d", second % 60);
  return std::string(kDecl) + "\r\n<a Situation=\"1\" name=\"" + name + "\" DateTime=\"" + at + "\">\r\n" + dishes +
         "</a>\r\n";
}

std::string Name(int i) { return "u" + std::to_string(i); }

class Outage : public Pipeline {
 protected:
  std::atomic<bool> down{false};
  std::mutex lock;
  std::vector<std::string> delivered;  // the requests the executor took, in order

  void SetUp() override {
    Pipeline::SetUp();
    host.OnRequest = [this] {
      if (down) RaiseInHost();
      std::lock_guard<std::mutex> g(lock);
      delivered.push_back(host.LastRequest().Bytes);
    };
  }
  std::vector<TCommand> Delivered() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<TCommand> r;
    for (const std::string& q : delivered) r.push_back(ParseCommand(q));
    return r;
  }
  size_t DeliveredCount() {
    std::lock_guard<std::mutex> g(lock);
    return delivered.size();
  }

  // Every update u0..u(n-1) taken once, in order, each beside the one before it.
  void ExpectEachOnceInOrder(int n) {
    std::vector<TCommand> c = Delivered();
    ASSERT_EQ(c.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_THAT(c[i].Send, HasSubstr("name=\"" + Name(i) + "\""));
      if (i > 0) {
        EXPECT_THAT(c[i].Send, HasSubstr("<Prev>" + Name(i - 1) + "</Prev>"));
      }
    }
  }

  // The outage's lines in the title log, in their order: its start with the reason, the
  // sign of life then, its end with its length and the titles delivered late.
  void ExpectOutageLines(int late, double minSeconds) {
    std::string log = ShortLog();
    size_t start = log.find(" The video side cannot be reached: ");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_THAT(log.substr(start, 400), HasSubstr("titles wait and go out in arrival order"));
    size_t alive = log.find(" Titles since the start (the outage begins): 0 delivered, ", start);
    EXPECT_NE(alive, std::string::npos) << log;
    std::smatch m;
    std::regex end(" The video side is reached again after ([0-9]+)\\.([0-9]) s: ([0-9]+) titles delivered late, 0 gave "
                   "way at the bound");
    ASSERT_TRUE(std::regex_search(log, m, end)) << log;
    double seconds = std::stod(m[1].str() + "." + m[2].str());
    EXPECT_GE(seconds, minSeconds);
    EXPECT_LT(seconds, minSeconds + kPauseCeiling + 2);
    EXPECT_EQ(std::stoi(m[3].str()), late);
    EXPECT_THAT(log, HasSubstr(" Titles since the start (the outage ends): 1 delivered, " + std::to_string(late - 1) +
                               " waiting, 0 dropped"));
  }
  static constexpr double kPauseCeiling = 3.2;  // the ceiling of the pause between offers

  // Two updates through whatever the host's hooks do, then the object's end.
  void TwoUpdatesGoOut() {
    Send(1, TillUpdate(Name(0), 0));
    Send(1, TillUpdate(Name(1), 1));
    ASSERT_TRUE(WaitFor([&] { return DeliveredCount() >= 2; }));
    ASSERT_TRUE(WaitReady());
    host.OnCall = nullptr;
    Destroy();
    ExpectEachOnceInOrder(2);
  }

  // One error 101 for the outage (it lasts less than a minute), saying why.
  void ExpectOneReport() {
    std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Code, 101);
    EXPECT_THAT(r[0].Message, HasSubstr("the command was not delivered"));
  }

  // The video side out of reach for ms with n updates queued at its start.
  void QueuedThroughAnOutage(int n, int ms) {
    Start(0);
    down = true;
    for (int i = 0; i < n; ++i) Send(1, TillUpdate(Name(i), i));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    EXPECT_EQ(DeliveredCount(), 0u);
    EXPECT_FALSE(Ready()) << "the titles wait";
    auto back = Clock::now();
    down = false;
    ASSERT_TRUE(WaitFor([&] { return DeliveredCount() >= static_cast<size_t>(n); }, 15000));
    EXPECT_LT(MsSince(back) / 1000, kPauseCeiling + 2)
        << "the backlog goes out as soon as the video side is back";
    ASSERT_TRUE(WaitReady());
    Destroy();
    ExpectEachOnceInOrder(n);
    ExpectOutageLines(n, ms / 1000.0);
    ExpectOneReport();
  }
};

TEST_F(Outage, FiveSecondsWithTenQueued) { QueuedThroughAnOutage(10, 5000); }

TEST_F(Outage, TwentySecondsWithTenQueued) { QueuedThroughAnOutage(10, 20000); }

TEST_F(Outage, TenSecondsWithAnUpdateASecond) {
  Start(0);
  down = true;
  auto t0 = Clock::now();
  for (int i = 0; i < 10; ++i) {
    auto before = Clock::now();
    Send(1, TillUpdate(Name(i), i));
    EXPECT_LT(MsSince(before), 500)
        << "the host's call never waits";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  double outage = MsSince(t0) / 1000;
  down = false;
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() >= 10; }, 15000));
  ASSERT_TRUE(WaitReady());
  Destroy();
  ExpectEachOnceInOrder(10);
  ExpectOutageLines(10, outage - 1);
  ExpectOneReport();
}

// The host raises when asked for its executor: the command did not go, and goes later.
TEST_F(Outage, AskingForTheExecutorRaises) {
  Start(0);
  std::atomic<int> asked{0};
  host.OnCall = [&](const char* op) {
    if (std::string(op) == "QueryInterface" && ++asked <= 2) RaiseInHost();
  };
  TwoUpdatesGoOut();
  std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_THAT(r[0].Message, HasSubstr("asked it for its XML executor"));
}

// Once the executor's call has returned the command is on the video side: a raise after
// it is told as error 101 and nothing is sent twice; the answer is given back once.
TEST_F(Outage, RaiseAfterTheExecutorReturnedSendsNothingTwice) {
  struct {
    const char* op;     // the host's operation that raises once
    const char* stage;  // what the report says of it
  } cases[] = {
      {"StringLength", "when asked for its answer's length"},
      {"AllocateString 0", "when the library gave its answer back"},
      {"XMLRPC._Release", "when the library let go of its XML executor"},
  };
  host.Answer = "<ok/>";
  for (auto& k : cases) {
    SCOPED_TRACE(k.op);
    TFaults::Get().Reset();
    host.ClearCalls();
    {
      std::lock_guard<std::mutex> g(lock);
      delivered.clear();
    }
    Start(0);
    std::atomic<int> raised{0}, givenBack{0};
    host.OnCall = [&](const char* op) {
      const std::string o = op;
      if (o == "AllocateString 0") ++givenBack;
      if (o == k.op && raised++ == 0) RaiseInHost();
    };
    TwoUpdatesGoOut();
    EXPECT_EQ(host.Requests().size(), 2u) << "a command carried out is not sent again";
    EXPECT_EQ(givenBack.load(), 2) << "each answer given back once";
    std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Code, 101);
    EXPECT_THAT(r[0].Message, HasSubstr(std::string("The host carried out the command, then raised ") + k.stage));
    EXPECT_THAT(r[0].Message, ::testing::StartsWith("The title was delivered and is not sent again. "));
    EXPECT_THAT(ShortLog(), Not(HasSubstr("cannot be reached")));
  }
}

// Updates of about 100 KB while the video side is down: at the bound the newer ones give
// way, counted and told; the rest go out in order when it is back, and the first update
// after the gap is not transformed beside one that is not its own previous update.
TEST_F(Outage, BoundReachedIsToldAndCounted) {
  const std::string dishes = [] {
    std::string d;
    while (d.size() < 100000) d += "<Dish name=\"" + std::string(200, 'x') + "\"/>\r\n";
    return d;
  }();
  const int sent = 400;  // about 40 MB, more than the bound of 32 MB
  Start(0);
  down = true;
  for (int i = 0; i < sent; ++i) Send(1, TillUpdate(Name(i), i, dishes));
  ASSERT_TRUE(WaitFor([&] { return ShortLog().find(" gave way and are not sent") != std::string::npos; }));
  down = false;
  // 32 MB of updates to transform: long under the sanitizers.
  ASSERT_TRUE(WaitFor([&] { return Ready(); }, 120000));
  const size_t kept = DeliveredCount();
  EXPECT_GT(kept, 250u);
  EXPECT_LT(kept, 340u);
  Send(1, TillUpdate("after the gap", 59));
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() > kept; }));
  Destroy();
  std::vector<TCommand> c = Delivered();
  for (size_t i = 0; i < kept; ++i) EXPECT_THAT(c[i].Send, HasSubstr("name=\"" + Name(static_cast<int>(i)) + "\"")) << i;
  EXPECT_THAT(c.back().Send, HasSubstr("name=\"after the gap\""));
  EXPECT_THAT(c.back().Send, Not(HasSubstr("<Prev>")));
  const std::string gaveWay = std::to_string(sent - kept);
  std::string log = ShortLog();
  // The first of them is told at once; the outage's end gives them all.
  EXPECT_THAT(log, HasSubstr(" The titles waiting reached their bound of 32 MB: "));
  EXPECT_THAT(log, HasSubstr(" titles delivered late, " + gaveWay + " (the first situation 1 of 2026-12-22T11:52:" +
                             std::to_string(kept % 60) + ", the last situation 1 of 2026-12-22T11:52:" +
                             std::to_string((sent - 1) % 60) + ") gave way at the bound"));
  EXPECT_THAT(log, HasSubstr(", " + gaveWay + " dropped"));
}

// Released while titles wait: they go with the object, and the log says which.
TEST_F(Outage, ReleaseDropsWhatWaitsAndSaysSo) {
  Start(0);
  down = true;
  for (int i = 0; i < 3; ++i) Send(i == 2 ? 5 : 1, TillUpdate(Name(i), 4 + i));
  ASSERT_TRUE(WaitFor([&] { return ShortLog().find("cannot be reached") != std::string::npos; }));
  auto t0 = Clock::now();
  Destroy();
  EXPECT_LT(MsSince(t0), 2000);
  std::string log = ShortLog();
  EXPECT_THAT(log, HasSubstr(" The interface ends with titles still waiting: 3 (the first situation 1 of "
                             "2026-12-22T11:52:04, the last situation 5 of 2026-12-22T11:52:06) are dropped and not "
                             "sent"));
  // Before the last lines of the teardown.
  EXPECT_LT(log.find("still waiting"), log.find("< Destroy"));
  EXPECT_EQ(DeliveredCount(), 0u);
}

// An update that fails in itself is still dropped after five tries, while the video side
// is up; the one behind it goes out.
TEST_F(Outage, AnUpdateThatCannotBeTransformedIsStillDropped) {
  Start(0);
  Send(1, std::string(kDecl) + "\r\n<a Situation=\"1\"><broken></a>");
  Send(1, TillUpdate(Name(0), 0));
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() >= 1; }));
  Destroy();
  ExpectEachOnceInOrder(1);
  EXPECT_EQ(TFaults::Get().Count(), 5);
  std::string log = ShortLog();
  EXPECT_THAT(log, HasSubstr(" Update dropped after 5 attempts, Situation 1: "));
  EXPECT_THAT(log, Not(HasSubstr("cannot be reached")));
}

#if defined(_WIN32)

// True when the stack of this thread, below the caller, still has its guard page.
bool StackHasGuardPage() {
  MEMORY_BASIC_INFORMATION here;
  ::VirtualQuery(&here, &here, sizeof here);
  char* p = static_cast<char*>(here.BaseAddress);
  char* const base = static_cast<char*>(here.AllocationBase);
  while (p > base) {
    MEMORY_BASIC_INFORMATION m;
    if (!::VirtualQuery(p - 1, &m, sizeof m)) return false;
    if (m.Protect & PAGE_GUARD) return true;
    p = static_cast<char*>(m.BaseAddress);
  }
  return false;
}

// Deep enough to use the whole stack: each frame keeps a page alive.
__attribute__((noinline)) int Recurse(int n) {
  volatile char page[4096];
  page[0] = static_cast<char>(n);
  return n == -1 ? 0 : Recurse(n + 1) + page[0];
}

struct TRecursion {
  static void Run(void*) { Recurse(0); }
};

// Caught by the library's frame around a call into the host, again and again on one thread.
TEST(StackOverflow, EachOverflowIsCaughtAsTheFirst) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    platform::TForeignException what;
    EXPECT_FALSE(platform::CallGuarded(&TRecursion::Run, nullptr, &what));
    EXPECT_EQ(what.Code, 0xC00000FDu);
    EXPECT_TRUE(StackHasGuardPage());
  }
}

// The host's executor recursing without end on the sender thread, twice: each overflow is
// a failed delivery, the stack gets its guard page back, and the update goes out.
TEST_F(Outage, StackOverflowInTheHostLeavesTheGuardPage) {
  std::atomic<int> calls{0};
  std::atomic<bool> guardAfter{false};
  host.OnRequest = [&] {
    const int n = ++calls;
    if (n <= 2) {
      if (n == 2) guardAfter = StackHasGuardPage();
      Recurse(0);
    }
    std::lock_guard<std::mutex> g(lock);
    delivered.push_back(host.LastRequest().Bytes);
  };
  Start(0);
  Send(1, TillUpdate(Name(0), 0));
  ASSERT_TRUE(WaitFor([&] { return DeliveredCount() >= 1; }));
  EXPECT_TRUE(guardAfter.load()) << "the guard page is there at the next call";
  Destroy();
  std::vector<TFaults::TEntry> r = TFaults::Get().Reports();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_THAT(r[0].Message, HasSubstr("0xC00000FD"));
}

#endif

}  // namespace
