// The queued write file against baselines measured in the same run. Subject and baseline
// alternate in rounds; each figure is the median over the rounds.
// - Write of 100-byte lines from 4 threads at once, in the title log's configuration,
//   against memcpy of the same lines into a ring of the same size under one shared
//   std::mutex: the 99th percentile of the time per call, and calls per second. The ring
//   is drained (untimed) between batches, so no caller waits for the disk.
// - Sustained to disk: ZQN_BENCH_MIB (1024) MiB of 100-byte lines through one queued file,
//   its rotations included, until the object is gone, against write(2) of the same bytes in
//   64 KiB pieces into one file.
// The 4 callers and the writer thread need CPUs of their own: pin to four or more, for
// example `taskset -c 0-3`. ZQN_BENCH_ROUNDS sets the rounds (9); files go to a fresh
// folder under $ZQN_BENCH_DIR (default /tmp) and are deleted after each measurement.
// The output ends with one line per figure:
//   FIGURE|<figure>|<result>|<baseline>|<ratio>|<goal>|<met or not met>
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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

struct TCallRound {
  double p99Ns = 0, callsPerSec = 0;
};

// kThreads threads write kBatches batches of kBatch lines through put, reading the clock
// after every call; drain runs (untimed) before each batch.
TCallRound CallRound(const std::function<void(const std::string&)>& put, const std::function<void()>& drain) {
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
          put(line);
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
  TCallRound r = CallRound([&](const std::string& line) { stream->Write(line.data(), kLineBytes); },
                           [&] {
                             while (file->QueuedBytes() > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                           });
  stream = nullptr;
  RemoveAll();
  return r;
}

TCallRound MutexRingCallRound() {
  TMutexRing ring(TLogThread::LogQueueSize);
  return CallRound([&](const std::string& line) { ring.Put(line.data(), kLineBytes); }, [] {});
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

void Figure(const char* figure, const std::string& result, const std::string& baseline, double ratio,
            const char* goal, bool met) {
  std::printf("FIGURE|%s|%s|%s|%.2f x|%s|%s\n", figure, result.c_str(), baseline.c_str(), ratio, goal,
              met ? "met" : "not met");
}

std::string Fixed(double v, const char* unit, int decimals = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
  return buf;
}

int Run(int rounds) {
  std::vector<double> p99, p99Base, calls, callsBase, sustained, sustainedBase;
  for (int r = 0; r < rounds; ++r) {
    // Subject and baseline take turns going first, so that neither side always runs on a
    // machine just warmed (or cluttered) by the other.
    auto inTurn = [r](const std::function<void()>& subject, const std::function<void()>& baseline) {
      if (r % 2) {
        subject();
        baseline();
      } else {
        baseline();
        subject();
      }
    };
    TCallRound q, b;
    double sq = 0, sb = 0;
    inTurn([&] { q = QueuedCallRound(); }, [&] { b = MutexRingCallRound(); });
    inTurn([&] { sq = SustainedQueued(); }, [&] { sb = SustainedWrite2(); });
    p99.push_back(q.p99Ns);
    p99Base.push_back(b.p99Ns);
    calls.push_back(q.callsPerSec);
    callsBase.push_back(b.callsPerSec);
    sustained.push_back(sq);
    sustainedBase.push_back(sb);
    std::printf(
        "round %d: Write 4 threads p99 %.0f ns, %.2f M calls/s; mutex ring p99 %.0f ns, %.2f M calls/s; "
        "sustained %.3f s, write(2) %.3f s\n",
        r + 1, q.p99Ns, q.callsPerSec / 1e6, b.p99Ns, b.callsPerSec / 1e6, sq, sb);
    std::fflush(stdout);
  }
  const double mib = static_cast<double>(SustainedLines() * kLineBytes) / (1024 * 1024);
  const double p = Median(p99), pb = Median(p99Base), c = Median(calls), cb = Median(callsBase);
  const double s = Median(sustained), sb = Median(sustainedBase);
  Figure("queued file Write from 4 threads, 100-byte lines: p99", Fixed(p, "ns"), Fixed(pb, "ns"), p / pb, "<= 2 x",
         p <= 2 * pb);
  Figure("queued file Write from 4 threads, 100-byte lines: throughput", Fixed(c / 1e6, "M calls/s", 2),
         Fixed(cb / 1e6, "M calls/s", 2), c / cb, ">= 0.5 x", c >= 0.5 * cb);
  Figure("queued file sustained to disk, rotations included", Fixed(mib / s, "MiB/s"), Fixed(mib / sb, "MiB/s"),
         sb / s, ">= 0.6 x", sb >= 0.6 * s);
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
