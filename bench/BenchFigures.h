// What the benchmark programs share: the quick mode, pinning threads to the CPUs the
// program was started on, medians and percentiles, and the figure lines that
// bench/run.sh gathers into its table.
//
// A program prints, at its end, one line per figure on standard output:
//   FIGURE|<figure>|<result>|<baseline>|<ratio>|<spread>|<goal>|<met or not met>
// where the ratio is the median of the per-round ratios and the spread their min-max.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zqn {
namespace bench {

using Clock = std::chrono::steady_clock;

inline double NsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// ZQN_BENCH_QUICK=1 (bench/run.sh --quick): fewer rounds and samples, for a run of a few
// minutes at most.
inline bool Quick() {
  const char* q = std::getenv("ZQN_BENCH_QUICK");
  return q && *q && *q != '0';
}

// ZQN_BENCH_FIGURES=a,b (bench/run.sh --figures a,b): only the figures of those names
// (each program lists its names in its header); all when unset.
inline bool Wanted(const std::string& name) {
  const char* f = std::getenv("ZQN_BENCH_FIGURES");
  if (!f || !*f) return true;
  const std::string list = std::string(",") + f + ",";
  return list.find("," + name + ",") != std::string::npos;
}

// Full or quick count.
inline int Count(int full, int quick) { return Quick() ? quick : full; }

// The CPUs this process may run on (what taskset gave it), in ascending order.
inline std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

inline void PinThisThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Runs f on a thread of its own pinned to cpu; threads that f starts inherit the pinning.
template <typename F>
void RunOn(int cpu, F f) {
  std::thread t([&] {
    PinThisThread(cpu);
    f();
  });
  t.join();
}

// CPU time used so far by the calling thread, and by the whole process, in ns.
inline double ThreadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
inline double ProcessCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// One thread pinned to cpu for the whole of a figure, running what it is given one job at
// a time, as the plug-in's sender thread lives for the whole run: under load a thread
// started afresh for each batch waits less for its CPU than one that has run for a while.
class TLongLivedThread {
 public:
  explicit TLongLivedThread(int cpu) : thread_([this, cpu] {
    PinThisThread(cpu);
    Loop();
  }) {}
  ~TLongLivedThread() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  TLongLivedThread(const TLongLivedThread&) = delete;
  TLongLivedThread& operator=(const TLongLivedThread&) = delete;
  // Runs f on the thread and returns when it has.
  void Run(const std::function<void()>& f) {
    std::unique_lock<std::mutex> l(m_);
    job_ = &f;
    cv_.notify_all();
    cv_.wait(l, [this] { return job_ == nullptr; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || job_ != nullptr; });
      if (stop_) return;
      (*job_)();
      job_ = nullptr;
      cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool stop_ = false;
  std::thread thread_;  // last: it uses the fields above
};

// One round's subject and baseline, taking turns going first from round to round, so that
// neither side always runs on a machine just warmed (or cluttered) by the other.
template <typename S, typename B>
void InTurn(int round, S&& subject, B&& baseline) {
  if (round % 2) {
    subject();
    baseline();
  } else {
    baseline();
    subject();
  }
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

inline double Median(const std::vector<double>& v) { return Percentile(v, 0.5); }

inline std::string Text(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// A duration in nanoseconds as µs or ms with three significant digits.
inline std::string Duration(double ns) {
  if (ns >= 1e6) return Text("%.3g ms", ns / 1e6);
  return Text("%.3g µs", ns / 1e3);
}

// A figure's ratio: the median of the ratios of the rounds (each round timing the unit
// and its baseline back to back), with the lowest and highest of them.
struct TRoundRatios {
  double Median = 0, Min = 0, Max = 0;
};

inline TRoundRatios OfRounds(const std::vector<double>& ratios) {
  TRoundRatios r;
  if (ratios.empty()) return r;
  r.Median = Median(ratios);
  r.Min = *std::min_element(ratios.begin(), ratios.end());
  r.Max = *std::max_element(ratios.begin(), ratios.end());
  return r;
}

inline std::string Spread(const TRoundRatios& r) { return Text("%.2f-%.2f", r.Min, r.Max); }

inline void PrintFigure(const std::string& figure, const std::string& result, const std::string& baseline,
                        const std::string& ratio, const std::string& spread, const std::string& goal, bool met) {
  std::printf("FIGURE|%s|%s|%s|%s|%s|%s|%s\n", figure.c_str(), result.c_str(), baseline.c_str(), ratio.c_str(),
              spread.c_str(), goal.c_str(), met ? "met" : "not met");
  std::fflush(stdout);
}

// A figure without per-round ratios (its spread is shown as "-").
inline void PrintFigure(const std::string& figure, const std::string& result, const std::string& baseline,
                        const std::string& ratio, const std::string& goal, bool met) {
  PrintFigure(figure, result, baseline, ratio, "-", goal, met);
}

}  // namespace bench
}  // namespace zqn
