// The plug-in's life in the host's process, each case in a child process of its own so that
// the plug-in is loaded there once and the process may end as the case needs: many
// load/initialise/use/unload cycles leave nothing behind; a host that frees the library
// while an object lives does not pull the code away from the object's threads; the
// process ending in the middle of a stream of updates neither hangs nor crashes, the
// library calls nothing of the host's then, and the title log ends with a whole line.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WaitFor.h"
#include "WholeFile.h"
#include "host/RegDLLc.h"
#include "platform/ProcessProbe.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"
#include "title/SenderThread.h"
#include "xml/XmlEngine.h"

#if defined(_WIN32)
#include <malloc.h>

#include "platform/win32.h"
#endif

using namespace zqn;

namespace {

using Clock = std::chrono::steady_clock;

const char kChildVariable[] = "ZQN_LIFETIME_CHILD";

bool InChild() { return std::getenv(kChildVariable) != nullptr; }

std::string ChildArgument() {
  const char* v = std::getenv(kChildVariable);
  return v ? v : "";
}

std::string Update(int n) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a Situation=\"1\" name=\"Order " + std::to_string(n) +
         "\">\r\n</a>\r\n";
}

using testwait::WaitFor;

// The plug-in as a host holds it: loaded, described, one object with its interfaces.
struct TLoaded {
  platform::TModuleHandle so = nullptr;
  TDONEDLLProc DoneDll = nullptr;
  iQX5ClientInterface* client = nullptr;
  iQX5CustDispInterface* disp = nullptr;

  bool Load(testhost::TTestHost& host) {
    so = platform::LoadModule(ZQN_PLUGIN_FILE);
    if (!so) return false;
    auto init = reinterpret_cast<TINITDLLProc>(platform::GetModuleProc(so, "INITDLL"));
    auto get = reinterpret_cast<TGetQX5ClientInterfaceProc>(platform::GetModuleProc(so, "GetQX5ClientInterface"));
    DoneDll = reinterpret_cast<TDONEDLLProc>(platform::GetModuleProc(so, "DONEDLL"));
    tDLLInfo info{};
    int32_t error = 0;
    if (!init || !get || !DoneDll || !CallINITDLL(init, 0, nullptr, InterfaceDLLType, 0, &info, &error)) return false;
    int32_t version = 25;
    if (get(&version, &host, 7, &client) != 0 || !client) return false;
    void* p = nullptr;
    if (client->QueryInterface(&IID_iQX5CustDispInterface, &p) != 0) return false;
    disp = static_cast<iQX5CustDispInterface*>(p);
    return true;
  }
  void Send(int n) {
    std::u16string s = platform::Utf8ToUtf16(Update(n));
    disp->CustDispUpdate(1, s.c_str());
  }
  void ReleaseAndUnload() {
    disp->_Release();
    client->_Release();
    DoneDll();
    platform::FreeModule(so);
  }
};

// Bytes in use on the C runtime's heap, and the process's heaps (Windows; -1 elsewhere). The
// plug-in allocates on a heap of its own, made at its first allocation and destroyed at its
// unload; what the runtime allocates for it (its string duplicates, its stream buffers)
// lies on the runtime's heap, which this program, with a memory manager of its own as a
// Pascal host has, does not use itself.
long long HeapInUse() {
#if defined(_WIN32)
  _HEAPINFO h{};
  long long used = 0;
  while (_heapwalk(&h) == _HEAPOK)
    if (h._useflag == _USEDENTRY) used += static_cast<long long>(h._size);
  return used;
#else
  return -1;
#endif
}

long long HeapCount() {
#if defined(_WIN32)
  return static_cast<long long>(::GetProcessHeaps(0, nullptr));
#else
  return -1;
#endif
}

// Runs this program again with only the child case, and the child's argument.
testprobe::TProgramRun RunChild(const std::string& test, const std::string& argument) {
  const std::string self = platform::ModuleFileNameOf(reinterpret_cast<const void*>(&InChild));
  return testprobe::RunProgram(self, {"--gtest_filter=LifetimeChild." + test},
                               {std::string(kChildVariable) + "=" + argument});
}

std::string LogName(const std::string& what) {
  return ::testing::TempDir() + "zqn_lifetime_" + what + "_" + std::to_string(platform::ProcessId()) + ".log";
}

// ---- The children ---------------------------------------------------------------------

// The host lives as long as the process, as a real host's callback does: a case may end
// with the plug-in's sender thread still calling it.
testhost::TTestHost& ProcessHost() {
  static testhost::TTestHost* h = new testhost::TTestHost;
  return *h;
}

class LifetimeChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs as a child of the Lifetime cases";
    // The process has the XML engine of its own, as a host that uses the system's does.
    xml::InitXmlEngine();
  }
  testhost::TTestHost& host = ProcessHost();
};

TEST_F(LifetimeChild, Cycles) {
  host.StrOwnParams[0] = ChildArgument();
  host.IntOwnParams[1] = 2;
  long long after20 = 0, heaps20 = 0;
  for (int cycle = 1; cycle <= 200; ++cycle) {
    TLoaded p;
    ASSERT_TRUE(p.Load(host)) << platform::LastLoadErrorText();
    const size_t before = host.Requests().size();
    p.Send(cycle);
    ASSERT_TRUE(WaitFor([&] { return host.Requests().size() > before; }));
    p.ReleaseAndUnload();
#if defined(_WIN32)
    ASSERT_EQ(::GetModuleHandleW(L"ZQNVidT.dll"), nullptr) << "the plug-in is still loaded after its unload";
#endif
    if (cycle == 20) after20 = HeapInUse(), heaps20 = HeapCount();
  }
  // Windows: each unload takes the plug-in's heap with it, and the runtime's heap, which
  // the plug-in shares with the host, stays as it was (a cycle left some 21 KB there while
  // the C++ runtime's own pool stayed behind at each unload, and 2.5 KB before the plug-in
  // had a heap of its own). Elsewhere the leak checker of the sanitizer build has the last
  // word.
  const long long grown = HeapInUse() - after20;
  std::printf("runtime heap grown by %lld bytes over 180 cycles, heaps %lld then %lld\n", grown, heaps20, HeapCount());
  EXPECT_EQ(HeapCount(), heaps20) << "an unload leaves the plug-in's heap behind";
  EXPECT_LT(grown, 4096) << "the plug-in leaves memory behind at each cycle";
}

// The host lets go of its object from inside its executor, on the sender thread, while
// its main thread ends the process: the object's end leaves the frame's registry while the
// frame's shut-down step, run by the exit, takes the registry away (POSIX: the threads
// still run then).
TEST_F(LifetimeChild, ExitWhileReleasedInsideTheExecutor) {
  TLoaded p;
  std::atomic<int> phase{0};  // 1: the executor holds the command; 2: the process is ending
  host.OnRequest = [&] {
    if (phase.exchange(1) != 0) return;
    while (phase.load() != 2) std::this_thread::yield();
    p.disp->_Release();
    p.client->_Release();
  };
  ASSERT_TRUE(p.Load(host));
  p.Send(1);
  ASSERT_TRUE(WaitFor([&] { return phase.load() == 1; }));
  std::fflush(stdout);
  phase = 2;
  std::exit(0);
}

#if defined(_WIN32)

// The process's free thread-local slots: taken until none is left, then given back.
int FreeThreadLocalSlots() {
  std::vector<DWORD> taken;
  for (DWORD slot; (slot = ::TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
  for (DWORD slot : taken) ::TlsFree(slot);
  return static_cast<int>(taken.size());
}

// More loads and unloads than the process has thread-local slots (some 1,088): a slot
// kept by each load would leave none, and the next load would end the process.
TEST_F(LifetimeChild, LoadUnloadCycles) {
  // The first load maps what stays for the process (the system's own libraries).
  platform::FreeModule(platform::LoadModule(ZQN_PLUGIN_FILE));
  const int before = FreeThreadLocalSlots();
  for (int cycle = 1; cycle <= 1100; ++cycle) {
    platform::TModuleHandle so = platform::LoadModule(ZQN_PLUGIN_FILE);
    ASSERT_NE(so, nullptr) << "load " << cycle << ": " << platform::LastLoadErrorText();
    platform::FreeModule(so);
  }
  EXPECT_EQ(FreeThreadLocalSlots(), before) << "each load keeps thread-local slots of the process";
  std::printf("free thread-local slots %d before and after 1100 cycles\n", before);
}

TEST_F(LifetimeChild, FreeLibraryWithAnObjectAlive) {
  const std::string order = ChildArgument();
  if (order != "busy") {
    TLoaded p;
    ASSERT_TRUE(p.Load(host));
    p.Send(1);
    ASSERT_TRUE(WaitFor([&] { return !host.Requests().empty(); }));
    platform::FreeModule(p.so);
    if (order == "released") {
      // The host lets go of its object after the library: the object's end, on the
      // host's thread, stops the threads that kept the code mapped.
      p.disp->_Release();
      p.client->_Release();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      // The object is idle, its sender thread waiting for updates: it wakes on its own
      // after its idle wait, in the library's code.
      std::this_thread::sleep_for(std::chrono::milliseconds(TSenderThread::kIdleWaitMs + 2000));
    }
    std::printf("alive\n");
    return;
  }
  // 1: the executor holds the command; 2: let it go. Static: the executor may still read
  // it once the case has ended.
  static std::atomic<int> phase{0};
  host.OnRequest = [&] {
    phase = 1;
    while (phase.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TLoaded p;
  ASSERT_TRUE(p.Load(host));
  p.Send(1);
  ASSERT_TRUE(WaitFor([&] { return phase.load() == 1; }));
  // The host lets go of the library while its object lives and its sender thread is in
  // the host's executor; the thread then returns into the library's code.
  platform::FreeModule(p.so);
  phase = 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  p.Send(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::printf("alive\n");
}

// The host lets go of everything from inside its executor, on the sender thread: the
// object, then DONEDLL, then the library. The object's end goes on alone on that thread,
// and the module goes once it is done.
TEST_F(LifetimeChild, ReleasedInsideTheExecutor) {
  TLoaded p;
  std::atomic<bool> released{false};
  host.OnRequest = [&] {
    if (released.exchange(true)) return;
    p.ReleaseAndUnload();
  };
  ASSERT_TRUE(p.Load(host));
  p.Send(1);
  ASSERT_TRUE(WaitFor([&] { return released.load(); }));
  const bool unmapped = WaitFor([] { return ::GetModuleHandleW(L"ZQNVidT.dll") == nullptr; });
  std::printf("%s\n", unmapped ? "unmapped" : "still mapped");
}

TEST_F(LifetimeChild, ProcessEndsInAStreamOfUpdates) {
  const std::string arg = ChildArgument();
  const size_t bar = arg.find('|'), bar2 = arg.find('|', bar + 1);
  host.StrOwnParams[0] = arg.substr(bar + 1, bar2 - bar - 1);
  host.IntOwnParams[1] = 2;
  // What the host hears once its process ends goes to a file opened now: nothing may be
  // allocated then (a killed thread may hold the heap's lock).
  std::u16string marks = platform::Utf8ToUtf16(arg.substr(bar2 + 1));
  static HANDLE heard = ::CreateFileW(reinterpret_cast<const wchar_t*>(marks.c_str()), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(heard, INVALID_HANDLE_VALUE);
  // The thread that ends the process: the others are gone once it does.
  static std::atomic<DWORD> ending{0};
  host.OnCall = [](const char* op) {
    if (ending.load() != ::GetCurrentThreadId()) return;
    DWORD n = 0;
    ::WriteFile(heard, op, static_cast<DWORD>(std::strlen(op)), &n, nullptr);
  };
  TLoaded p;
  ASSERT_TRUE(p.Load(host));
  // A thread of the system's own, as the host's threads are.
  struct TStream {
    static DWORD WINAPI Run(void* p) {
      for (int n = 0;; ++n) static_cast<TLoaded*>(p)->Send(n);
    }
  };
  const int ms = std::atoi(arg.c_str());
  if (ms > 0) {
    // The library is up once its log holds the first line; the stream starts then.
    ASSERT_TRUE(WaitFor([&] { return !testfiles::ReadAll(host.StrOwnParams[0]).empty(); }));
    ::CloseHandle(::CreateThread(nullptr, 0, TStream::Run, &p, 0, nullptr));
    ::Sleep(static_cast<DWORD>(ms));
  } else {
    // The object is idle: its updates are sent and its threads wait.
    p.Send(1);
    ASSERT_TRUE(WaitFor([&] { return !host.Requests().empty(); }));
    ::Sleep(200);
  }
  ending = ::GetCurrentThreadId();
  ::ExitProcess(3);
}

#endif

// ---- The cases ------------------------------------------------------------------------

TEST(Lifetime, CyclesLeaveNothingBehind) {
  if (InChild()) GTEST_SKIP();
  const std::string log = LogName("cycles");
  testprobe::TProgramRun r = RunChild("Cycles", log);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  // Under the leak checker a leak would be its report and a failing status.
  EXPECT_EQ(r.Err.find("LeakSanitizer"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out;
  std::remove(log.c_str());
  std::remove(platform::ChangeFileExt(log, ".full_log").c_str());
}

// Under ThreadSanitizer a race is its report on the standard error stream.
TEST(Lifetime, ExitWhileAnObjectEndsOnItsOwnThread) {
  if (InChild()) GTEST_SKIP();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testprobe::TProgramRun r = RunChild("ExitWhileReleasedInsideTheExecutor", "");
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Err.find("ThreadSanitizer"), std::string::npos) << r.Err;
  }
}

#if defined(_WIN32)

TEST(Lifetime, LoadUnloadCyclesGiveBackTheirThreadLocalSlots) {
  if (InChild()) GTEST_SKIP();
  testprobe::TProgramRun r = RunChild("LoadUnloadCycles", "");
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("[  PASSED  ] 1 test"), std::string::npos) << r.Out << r.Err;
}

// The host frees the library while its object lives: with the sender thread inside the
// host's executor, before it releases the object, and with the sender idle past its
// wake-up (a minute).
TEST(Lifetime, FreeLibraryWithAnObjectAliveLeavesTheProcessRunning) {
  if (InChild()) GTEST_SKIP();
  for (const char* sender : {"busy", "released", "idle"}) {
    SCOPED_TRACE(std::string("sender ") + sender);
    testprobe::TProgramRun r = RunChild("FreeLibraryWithAnObjectAlive", sender);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("alive"), std::string::npos) << r.Out << r.Err;
  }
}

TEST(Lifetime, ReleasedInsideTheExecutorTheModuleGoes) {
  if (InChild()) GTEST_SKIP();
  testprobe::TProgramRun r = RunChild("ReleasedInsideTheExecutor", "");
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("unmapped"), std::string::npos) << "the library stays mapped: " << r.Out << r.Err;
}

// The process ends with runs of the child that end it (ms after the stream began; 0: with
// the object idle).
void ExpectProcessEnds(const std::vector<int>& delays) {
  for (int ms : delays) {
    SCOPED_TRACE("ended after " + std::to_string(ms) + " ms");
    const std::string log = LogName("exit" + std::to_string(ms));
    const std::string heard = log + ".heard";
    std::remove(log.c_str());
    auto t0 = Clock::now();
    testprobe::TProgramRun r =
        RunChild("ProcessEndsInAStreamOfUpdates", std::to_string(ms) + "|" + log + "|" + heard);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.Status, 3) << r.Out << r.Err;
    EXPECT_LT(s, 60);
    // The library called nothing of the host's once the process was ending.
    EXPECT_EQ(testfiles::ReadAll(heard), "");
    // The log holds the lines the library had queued, and ends with a whole one.
    const std::string text = testfiles::ReadAll(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the log ends inside a line";
    std::remove(log.c_str());
    std::remove(heard.c_str());
    std::remove(platform::ChangeFileExt(log, ".full_log").c_str());
  }
}

TEST(Lifetime, ProcessEndWithAnObjectAliveCallsNothingOfTheHost) {
  if (InChild()) GTEST_SKIP();
  ExpectProcessEnds({0, 0, 0});
}

// The threads are killed wherever they are: inside the heap, a flush or the host's executor.
TEST(Lifetime, ProcessEndInAStreamOfUpdates) {
  if (InChild()) GTEST_SKIP();
  std::vector<int> delays;
  for (int run = 0; run < 20; ++run) delays.push_back(5 + run * 4);
  ExpectProcessEnds(delays);
}

#endif

}  // namespace
