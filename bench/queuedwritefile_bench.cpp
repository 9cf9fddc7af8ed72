// The queued write file against baselines measured in the same run. Subject and baseline
// alternate in rounds; each figure's ratio is the median of the rounds' ratios, with their
// spread (lowest to highest).
// - Write of 100-byte lines from 4 threads at once, in the title log's configuration,
//   against two baselines: memcpy of the same lines into a ring of the same size under one
//   shared std::mutex (the same design without our code), and memcpy by each thread into a
//   buffer of its own (no sharing at all: the floor). The 99th percentile of the time per
//   call, and calls per second. The ring is drained (untimed) between batches, so no caller
//   waits for the disk.
// - Sustained to disk: ZQN_BENCH_MIB (1024) MiB of 100-byte lines through one queued file,
//   its rotations included, until the object is gone, against write(2) of the same bytes in
//   64 KiB pieces into one file.
// The 4 callers and the writer thread need CPUs of their own: pin to four or more, for
// example `taskset -c 0-3`. ZQN_BENCH_ROUNDS sets the rounds (9); files go to a fresh
// folder under $ZQN_BENCH_DIR (default /tmp) and are deleted after each measurement.
// The output ends with one line per figure:
//   FIGURE|<figure>|<result>|<baseline>|<ratio>|<spread>|<goal>|<met or not met>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchFigures.h"
#include "common.lib/LogThreadUnit.h"
#include "common.lib/QueuedWriteFile.h"

namespace zqn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLineBytes = 100;
constexpr int kThreads = 4;
constexpr int kBatch = 2000;   // lines per thread between two drains: 4 threads' fit the ring
constexpr int kBatches = 100;  // per round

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

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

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

// The baseline of the per-call figure: the copy into a ring and nothing else.
class TMutexRing {
 public:
  explicit TMutexRing(int32_t size) : buf_(new uint8_t[static_cast<size_t>(size)]), size_(size) {}
  void Put(const void* p, int32_t n) {
    std::lock_guard<std::mutex> g(m_);
    const int32_t first = std::min(n, size_ - tail_);
    std::memcpy(&buf_[tail_], p, static_cast<size_t>(first));
    std::memcpy(&buf_[0], static_cast<const uint8_t*>(p) + first, static_cast<size_t>(n - first));
    tail_ = (tail_ + n) % size_;
  }

 private:
  std::mutex m_;
  std::unique_ptr<uint8_t[]> buf_;
  const int32_t size_;
  int32_t tail_ = 0;
};

// The floor of the per-call figure: each thread copies into a ring of its own, with no
// lock and no line of memory shared with another thread.
class TOwnRings {
 public:
  TOwnRings(int threads, int32_t size) {
    for (int t = 0; t < threads; ++t) rings_.emplace_back(new TRing(size));
  }
  void Put(int thread, const void* p, int32_t n) {
    TRing& r = *rings_[static_cast<size_t>(thread)];
    const int32_t first = std::min(n, r.size - r.tail);
    std::memcpy(&r.buf[r.tail], p, static_cast<size_t>(first));
    std::memcpy(&r.buf[0], static_cast<const uint8_t*>(p) + first, static_cast<size_t>(n - first));
    r.tail = (r.tail + n) % r.size;
  }

 private:
  struct alignas(64) TRing {
    explicit TRing(int32_t s) : buf(new uint8_t[static_cast<size_t>(s)]), size(s) {}
    std::unique_ptr<uint8_t[]> buf;
    int32_t size;
    int32_t tail = 0;
  };
  std::vector<std::unique_ptr<TRing>> rings_;
};

struct TCallRound {
  double p99Ns = 0, callsPerSec = 0;
};

// kThreads threads write kBatches batches of kBatch lines through put (with the thread's
// number), reading the clock after every call; drain runs (untimed) before each batch.
TCallRound CallRound(const std::function<void(int, const std::string&)>& put, const std::function<void()>& drain) {
  const std::string line = Line();
  TBarrier barrier(kThreads);
  std::vector<std::vector<int64_t>> lat(kThreads);
  std::vector<Clock::time_point> starts(kThreads), ends(kThreads);
  double wall = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      std::vector<int64_t>& mine = lat[static_cast<size_t>(t)];
      mine.reserve(static_cast<size_t>(kBatch) * kBatches);
      for (int b = 0; b < kBatches; ++b) {
        if (t == 0) drain();
        barrier.Wait();
        Clock::time_point start = Clock::now(), prev = start;
        for (int i = 0; i < kBatch; ++i) {
          put(t, line);
          Clock::time_point now = Clock::now();
          mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - prev).count());
          prev = now;
        }
        starts[static_cast<size_t>(t)] = start;
        ends[static_cast<size_t>(t)] = prev;
        barrier.Wait();
        if (t == 0) wall += Seconds(*std::min_element(starts.begin(), starts.end()), *std::max_element(ends.begin(), ends.end()));
      }
    });
  }
  for (auto& t : ts) t.join();
  std::vector<int64_t> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  TCallRound r;
  r.p99Ns = static_cast<double>(all[all.size() * 99 / 100]);
  r.callsPerSec = static_cast<double>(all.size()) / wall;
  return r;
}

TCallRound QueuedCallRound() {
  RemoveAll();
  TQueuedWriteFile* file = new TQueuedWriteFile(gDir + "/titles.log", TLogThread::LogFileLimit,
                                                TLogThread::LogArchiveFiles, TLogThread::LogQueueSize, {});
  TIntf<ITransportStream> stream(file);
  TCallRound r = CallRound([&](int, const std::string& line) { stream->Write(line.data(), kLineBytes); },
                           [&] {
                             while (file->QueuedBytes() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                           });
  stream = nullptr;
  RemoveAll();
  return r;
}

TCallRound MutexRingCallRound() {
  TMutexRing ring(TLogThread::LogQueueSize);
  return CallRound([&](int, const std::string& line) { ring.Put(line.data(), kLineBytes); }, [] {});
}

TCallRound OwnRingsCallRound() {
  TOwnRings rings(kThreads, TLogThread::LogQueueSize / kThreads);
  return CallRound([&](int t, const std::string& line) { rings.Put(t, line.data(), kLineBytes); }, [] {});
}

int64_t SustainedLines() {
  const char* mib = std::getenv("ZQN_BENCH_MIB");
  return (mib ? std::atoll(mib) : 1024) * 1024 * 1024 / kLineBytes;
}

// Seconds until every line has been handed to the file system and the object is gone.
double SustainedQueued() {
  const std::string line = Line();
  const int64_t lines = SustainedLines();
  RemoveAll();
  auto start = Clock::now();
  {
    auto f = TQueuedWriteFile::Create(gDir + "/titles.log", TLogThread::LogFileLimit, TLogThread::LogArchiveFiles,
                                      TLogThread::LogQueueSize, {});
    for (int64_t i = 0; i < lines; ++i) f->Write(line.data(), kLineBytes);
  }
  const double s = Seconds(start, Clock::now());
  RemoveAll();
  return s;
}

double SustainedWrite2() {
  const std::string line = Line();
  const int64_t bytes = SustainedLines() * kLineBytes;
  std::string chunk;
  while (chunk.size() < 65536) chunk += line;
  chunk.resize(65536);
  RemoveAll();
  auto start = Clock::now();
  int fd = ::open((gDir + "/plain.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (int64_t done = 0; fd >= 0 && done < bytes;) {
    ssize_t w = ::write(fd, chunk.data(), static_cast<size_t>(std::min<int64_t>(65536, bytes - done)));
    if (w <= 0) {
      std::fprintf(stderr, "write(2) failed\n");
      std::exit(1);
    }
    done += w;
  }
  if (fd >= 0) ::close(fd);
  const double s = Seconds(start, Clock::now());
  RemoveAll();
  return s;
}

std::string Fixed(double v, const char* unit, int decimals = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
  return buf;
}

std::string Times(double ratio) { return bench::Text("%.2f x", ratio); }

// A row against the floor: it shows how far the design is from no sharing at all, and has
// no goal of its own.
void PrintFloor(const std::string& figure, const std::string& result, const std::string& floor,
                const bench::TRoundRatios& r) {
  std::printf("FIGURE|%s|%s|%s|%s|%s|-|-\n", figure.c_str(), result.c_str(), floor.c_str(), Times(r.Median).c_str(),
              bench::Spread(r).c_str());
  std::fflush(stdout);
}

int Run(int rounds) {
  // Per round: the subject's value, each baseline's, and their ratios: ours over the
  // baseline's for the p99 (above 1: slower) and the calls per second (below 1: slower);
  // for the sustained figure the baseline's time over ours, our share of the raw speed.
  std::vector<double> p99, p99Mutex, p99Own, calls, callsMutex, callsOwn, sustained, sustainedBase;
  std::vector<double> p99VsMutex, p99VsOwn, callsVsMutex, callsVsOwn, sustainedRatio;
  for (int r = 0; r < rounds; ++r) {
    TCallRound q, m, o;
    double sq = 0, sb = 0;
    bench::InTurn(r, [&] { q = QueuedCallRound(); },
                  [&] {
                    m = MutexRingCallRound();
                    o = OwnRingsCallRound();
                  });
    bench::InTurn(r, [&] { sq = SustainedQueued(); }, [&] { sb = SustainedWrite2(); });
    p99.push_back(q.p99Ns);
    p99Mutex.push_back(m.p99Ns);
    p99Own.push_back(o.p99Ns);
    calls.push_back(q.callsPerSec);
    callsMutex.push_back(m.callsPerSec);
    callsOwn.push_back(o.callsPerSec);
    sustained.push_back(sq);
    sustainedBase.push_back(sb);
    p99VsMutex.push_back(q.p99Ns / m.p99Ns);
    p99VsOwn.push_back(q.p99Ns / o.p99Ns);
    callsVsMutex.push_back(q.callsPerSec / m.callsPerSec);
    callsVsOwn.push_back(q.callsPerSec / o.callsPerSec);
    sustainedRatio.push_back(sb / sq);
    std::printf(
        "round %d: Write 4 threads p99 %.0f ns, %.2f M calls/s; mutex ring p99 %.0f ns, %.2f M calls/s; "
        "own rings p99 %.0f ns, %.2f M calls/s; sustained %.3f s, write(2) %.3f s (%.2f x)\n",
        r + 1, q.p99Ns, q.callsPerSec / 1e6, m.p99Ns, m.callsPerSec / 1e6, o.p99Ns, o.callsPerSec / 1e6, sq, sb,
        sb / sq);
    std::fflush(stdout);
  }
  const double mib = static_cast<double>(SustainedLines() * kLineBytes) / (1024 * 1024);
  const char* perCall = "queued file Write from 4 threads, 100-byte lines";
  const bench::TRoundRatios pm = bench::OfRounds(p99VsMutex), po = bench::OfRounds(p99VsOwn);
  const bench::TRoundRatios cm = bench::OfRounds(callsVsMutex), co = bench::OfRounds(callsVsOwn);
  const bench::TRoundRatios sr = bench::OfRounds(sustainedRatio);
  const std::string p = Fixed(bench::Median(p99), "ns"), c = Fixed(bench::Median(calls) / 1e6, "M calls/s", 2);
  bench::PrintFigure(std::string(perCall) + ": p99 against one shared mutex", p,
                     Fixed(bench::Median(p99Mutex), "ns"), Times(pm.Median), bench::Spread(pm), "<= 2 x",
                     pm.Median <= 2);
  PrintFloor(std::string(perCall) + ": p99 against a buffer per thread", p, Fixed(bench::Median(p99Own), "ns"), po);
  bench::PrintFigure(std::string(perCall) + ": throughput against one shared mutex", c,
                     Fixed(bench::Median(callsMutex) / 1e6, "M calls/s", 2), Times(cm.Median), bench::Spread(cm),
                     ">= 0.5 x", cm.Median >= 0.5);
  PrintFloor(std::string(perCall) + ": throughput against a buffer per thread", c,
             Fixed(bench::Median(callsOwn) / 1e6, "M calls/s", 2), co);
  bench::PrintFigure("queued file sustained to disk, rotations included", Fixed(mib / bench::Median(sustained), "MiB/s"),
                     Fixed(mib / bench::Median(sustainedBase), "MiB/s"), Times(sr.Median), bench::Spread(sr),
                     ">= 0.6 x", sr.Median >= 0.6);
  return 0;
}

}  // namespace
}  // namespace zqn

int main() {
  const char* base = std::getenv("ZQN_BENCH_DIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/zqn_bench_XXXXXX";
  if (!::mkdtemp(&tmpl[0])) {
    std::fprintf(stderr, "cannot make a folder under %s\n", base ? base : "/tmp");
    return 1;
  }
  zqn::gDir = tmpl;
  const char* rounds = std::getenv("ZQN_BENCH_ROUNDS");
  int rc = zqn::Run(rounds ? std::max(1, std::atoi(rounds)) : 9);
  ::rmdir(zqn::gDir.c_str());
  return rc;
}
