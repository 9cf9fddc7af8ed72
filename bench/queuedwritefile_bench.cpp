// The queued write file against plain write(2) in the same run: the cost of one Write
// while the ring has room (1 and 4 threads), sustained throughput to disk with rotations
// (and the same volume into one file, for the rotations' share), and the synchronous mode.
// The summary at the end gives the ratios.
//
// Files go to $ZQN_BENCH_DIR (default: a fresh folder under /tmp) and are deleted as
// soon as each measurement is done. ZQN_BENCH_MIB sets the sustained volume (1024).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common.lib/QueuedWriteFile.h"

namespace zqn {
namespace {

using Clock = std::chrono::steady_clock;

// The title log's configuration.
constexpr int32_t kFileLimit = 10485760;
constexpr int32_t kArchiveFiles = 2;
constexpr int32_t kQueueSize = 1048576;
constexpr int kLineBytes = 100;
// Lines a thread writes between two drains of the ring: 4 threads' batches fit together.
constexpr int kBatch = 2000;

std::string gDir;

std::string Line() {
  std::string s(kLineBytes - 2, 'x');
  std::memcpy(&s[0], "20.03.2024 14:05:09:123 update 7 queued", 39);
  return s + "\r\n";
}

void RemoveAll() {
  std::string cmd = "rm -rf '" + gDir + "'/*";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot clean %s\n", gDir.c_str());
}

class TBarrier {
 public:
  explicit TBarrier(int n) : n_(n) {}
  void Wait() {
    std::unique_lock<std::mutex> g(m_);
    const uint64_t gen = gen_;
    if (++count_ == n_) {
      count_ = 0;
      ++gen_;
      cv_.notify_all();
    } else {
      cv_.wait(g, [&] { return gen_ != gen; });
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_, count_ = 0;
  uint64_t gen_ = 0;
};

// Figures of one per-call measurement, kept for the summary.
struct TCallFigures {
  double median = 0, p99 = 0, callsPerSec = 0;
};
std::map<std::string, TCallFigures> gCalls;
std::map<std::string, double> gSeconds;  // seconds per unit of work

// One run of a per-call benchmark, shared by its threads.
struct TCallRun {
  explicit TCallRun(int threads) : barrier(threads), lat(static_cast<size_t>(threads)) {}
  TBarrier barrier;
  std::vector<std::vector<int64_t>> lat;  // per thread: ns between consecutive clock reads
  std::atomic<int64_t> first{INT64_MAX}, last{0};
  double wallNs = 0;
  int64_t calls = 0;
  TIntf<ITransportStream> stream;
  TQueuedWriteFile* file = nullptr;
  int fd = -1;
};
TCallRun* gRun = nullptr;

int64_t Ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void AtomicMin(std::atomic<int64_t>& a, int64_t v) {
  for (int64_t cur = a.load(); v < cur && !a.compare_exchange_weak(cur, v);) {
  }
}
void AtomicMax(std::atomic<int64_t>& a, int64_t v) {
  for (int64_t cur = a.load(); v > cur && !a.compare_exchange_weak(cur, v);) {
  }
}

// Every iteration: the ring is drained (not timed), then each thread writes kBatch lines,
// reading the clock after each call. ns per call: the distance between two clock reads.
template <bool kQueued>
void PerCall(benchmark::State& state, const char* name) {
  const int ti = state.thread_index();
  const std::string line = Line();
  if (ti == 0) {
    RemoveAll();
    gRun = new TCallRun(state.threads());
    if (kQueued) {
      gRun->file = new TQueuedWriteFile(gDir + "/titles.log", kFileLimit, kArchiveFiles, kQueueSize, {});
      gRun->stream = TIntf<ITransportStream>(gRun->file);
    } else {
      gRun->fd = ::open((gDir + "/plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
  }
  // The first barrier of the loop starts once every thread is in it.
  for (auto _ : state) {
    TCallRun& r = *gRun;
    r.barrier.Wait();
    if (ti == 0) {
      while (kQueued && r.file->QueuedBytes() > 0) std::this_thread::yield();
      r.first = INT64_MAX;
      r.last = 0;
    }
    r.barrier.Wait();
    std::vector<int64_t>& lat = r.lat[static_cast<size_t>(ti)];
    if (lat.empty()) lat.reserve(static_cast<size_t>(state.max_iterations) * kBatch);
    Clock::time_point start = Clock::now(), prev = start;
    for (int i = 0; i < kBatch; ++i) {
      if (kQueued) {
        r.stream->Write(line.data(), kLineBytes);
      } else if (::write(r.fd, line.data(), kLineBytes) != kLineBytes) {
        state.SkipWithError("write(2) failed");
        break;
      }
      Clock::time_point now = Clock::now();
      lat.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - prev).count());
      prev = now;
    }
    state.SetIterationTime(std::chrono::duration<double>(prev - start).count());
    AtomicMin(r.first, Ns(start));
    AtomicMax(r.last, Ns(prev));
    r.barrier.Wait();
    if (ti == 0) {
      r.wallNs += static_cast<double>(r.last - r.first);
      r.calls += static_cast<int64_t>(kBatch) * state.threads();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (ti == 0) {
    TCallRun* r = gRun;
    std::vector<int64_t> all;
    for (auto& v : r->lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    TCallFigures fig;
    if (!all.empty()) {
      fig.median = static_cast<double>(all[all.size() / 2]);
      fig.p99 = static_cast<double>(all[all.size() * 99 / 100]);
      fig.callsPerSec = r->wallNs > 0 ? r->calls / (r->wallNs / 1e9) : 0;
    }
    const std::string key = std::string(name) + "/threads:" + std::to_string(state.threads());
    gCalls[key] = fig;
    state.counters["median_ns"] = fig.median;
    state.counters["p99_ns"] = fig.p99;
    state.counters["calls_per_s"] = fig.callsPerSec;
    r->stream = nullptr;  // writes out the rest
    if (r->fd >= 0) ::close(r->fd);
    delete r;
    gRun = nullptr;
    RemoveAll();
  }
}

void BM_QueuedWrite(benchmark::State& state) { PerCall<true>(state, "QueuedWrite"); }
void BM_Write2Line(benchmark::State& state) { PerCall<false>(state, "write2"); }
BENCHMARK(BM_Write2Line)->Threads(1)->Threads(4)->Iterations(100)->UseManualTime();
BENCHMARK(BM_QueuedWrite)->Threads(1)->Threads(4)->Iterations(100)->UseManualTime();

int64_t SustainedBytes() {
  const char* mib = std::getenv("ZQN_BENCH_MIB");
  return (mib ? std::atoll(mib) : 1024) * 1024 * 1024;
}

// Lines to disk until the volume is written and the object is gone (all bytes handed to
// the file system), rotations included; with a file limit of 0 the same into one file,
// which tells how much of the time the rotations take.
void SustainedQueued(benchmark::State& state, int32_t fileLimit, const char* name) {
  const std::string line = Line();
  const int64_t lines = SustainedBytes() / kLineBytes;
  double total = 0;
  for (auto _ : state) {
    RemoveAll();
    auto start = Clock::now();
    {
      auto f = TQueuedWriteFile::Create(gDir + "/titles.log", fileLimit, kArchiveFiles, kQueueSize, {});
      for (int64_t i = 0; i < lines; ++i) f->Write(line.data(), kLineBytes);
    }
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    RemoveAll();
  }
  state.SetBytesProcessed(state.iterations() * lines * kLineBytes);
  gSeconds[name] = total / static_cast<double>(state.iterations());
}

void BM_SustainedQueued(benchmark::State& state) { SustainedQueued(state, kFileLimit, "SustainedQueued"); }
void BM_SustainedQueuedOneFile(benchmark::State& state) { SustainedQueued(state, 0, "SustainedQueuedOneFile"); }

// The same bytes in 64 KiB write(2) calls to one plain file.
void BM_SustainedWrite2(benchmark::State& state) {
  const std::string line = Line();
  const int64_t bytes = SustainedBytes() / kLineBytes * kLineBytes;
  std::string chunk;
  while (chunk.size() < 65536) chunk += line;
  chunk.resize(65536);
  double total = 0;
  for (auto _ : state) {
    RemoveAll();
    auto start = Clock::now();
    int fd = ::open((gDir + "/plain.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t done = 0; done < bytes;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(65536, bytes - done));
      ssize_t w = ::write(fd, chunk.data(), n);
      if (w <= 0) {
        state.SkipWithError("write(2) failed");
        break;
      }
      done += w;
    }
    ::close(fd);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    RemoveAll();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  gSeconds["SustainedWrite2"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SustainedWrite2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SustainedQueued)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SustainedQueuedOneFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Synchronous (test) mode: each Write opens, appends and closes the file.
void BM_SyncWrite(benchmark::State& state) {
  const std::string line = Line();
  RemoveAll();
  auto f = TQueuedWriteFile::Create(gDir + "/titles.log", kFileLimit, kArchiveFiles, kQueueSize, {qwfoTestMode});
  auto start = Clock::now();
  for (auto _ : state) f->Write(line.data(), kLineBytes);
  gSeconds["SyncWrite"] = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  f = nullptr;
  RemoveAll();
}

void BM_SyncWrite2(benchmark::State& state) {
  const std::string line = Line();
  RemoveAll();
  int fd = ::open((gDir + "/plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  auto start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, line.data(), kLineBytes));
  gSeconds["SyncWrite2"] = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  ::close(fd);
  RemoveAll();
}
BENCHMARK(BM_SyncWrite2);
BENCHMARK(BM_SyncWrite);

void BM_ClockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Clock::now());
}
BENCHMARK(BM_ClockRead);

void Summary() {
  std::printf("\nSummary (ratios of figures measured in this run)\n");
  for (int threads : {1, 4}) {
    const std::string t = "/threads:" + std::to_string(threads);
    auto q = gCalls.find("QueuedWrite" + t), w = gCalls.find("write2" + t);
    if (q == gCalls.end() || w == gCalls.end()) continue;
    std::printf(
        "Write of %d-byte lines, %d thread(s): median %.0f ns, p99 %.0f ns, %.2f M calls/s; "
        "write(2): median %.0f ns, p99 %.0f ns, %.2f M calls/s; median ratio %.3f, calls/s ratio %.1f\n",
        kLineBytes, threads, q->second.median, q->second.p99, q->second.callsPerSec / 1e6, w->second.median,
        w->second.p99, w->second.callsPerSec / 1e6, q->second.median / w->second.median,
        q->second.callsPerSec / w->second.callsPerSec);
  }
  if (gSeconds.count("SustainedQueued") && gSeconds.count("SustainedWrite2")) {
    const double mib = static_cast<double>(SustainedBytes()) / (1024 * 1024);
    std::printf("Sustained %.0f MiB: queued %.0f MiB/s, write(2) in 64 KiB %.0f MiB/s; throughput ratio %.3f\n", mib,
                mib / gSeconds["SustainedQueued"], mib / gSeconds["SustainedWrite2"],
                gSeconds["SustainedWrite2"] / gSeconds["SustainedQueued"]);
    if (gSeconds.count("SustainedQueuedOneFile")) {
      std::printf("Sustained %.0f MiB without rotation (one file): queued %.0f MiB/s; throughput ratio %.3f\n", mib,
                  mib / gSeconds["SustainedQueuedOneFile"],
                  gSeconds["SustainedWrite2"] / gSeconds["SustainedQueuedOneFile"]);
    }
  }
  if (gSeconds.count("SyncWrite") && gSeconds.count("SyncWrite2")) {
    std::printf("Synchronous Write %.0f ns, write(2) %.0f ns; cost ratio %.1f\n", gSeconds["SyncWrite"] * 1e9,
                gSeconds["SyncWrite2"] * 1e9, gSeconds["SyncWrite"] / gSeconds["SyncWrite2"]);
  }
}

}  // namespace
}  // namespace zqn

int main(int argc, char** argv) {
  const char* dir = std::getenv("ZQN_BENCH_DIR");
  char tmpl[] = "/tmp/zqn_bench_XXXXXX";
  zqn::gDir = dir ? dir : (::mkdtemp(tmpl) ? tmpl : "/tmp");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zqn::Summary();
  if (!dir) ::rmdir(zqn::gDir.c_str());
  return 0;
}
