// The video title pipeline against baselines in the same run, through the plug-in as the
// host loads it (ZQNVidT.so of this build folder, with the real stylesheets):
// - CustDispUpdate on the host's thread with a 5 KB update at log level 0, median and
//   99th percentile, against converting the same UTF-16 text to UTF-8 and appending it to
//   a vector under a std::mutex (the sender thread waits in the host meanwhile);
// - updates per second from CustDispUpdate to the return of the host's XML executor,
//   against a loop that parses the same texts and applies the same two compiled
//   stylesheets with libxslt directly;
// - the resident size after 100,000 updates against after 1,000.
// The summary at the end gives the ratios. ZQN_BENCH_PLUGIN names another plug-in file,
// ZQN_BENCH_UPDATES the number of updates of the memory run (100000).
#include <dlfcn.h>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/RegDLLc.h"
#include "title/ProcessFiles.h"
#include "platform/platform.h"
#include "title/SenderThread.h"
#include "testhost/TestHost.h"

namespace zqn {
namespace {

using Clock = std::chrono::steady_clock;
using pipelinetest::ReadAll;
using pipelinetest::ResidentKb;

constexpr int kSituation = 5;
constexpr int kSamples = 20000;  // CustDispUpdate calls per measurement
constexpr int kBatch = 200;      // updates per end-to-end iteration

std::map<std::string, double> gFigures;

std::string StylesheetDir() { return std::string(ZQN_TEST_DATA) + "/../../src/stylesheets/"; }

// The table-bill fixture with more dish lines, to at least 5 KB.
const std::string& Update5K() {
  static const std::string text = [] {
    std::string t = ReadAll(std::string(ZQN_TEST_DATA) + "/stylesheets/situations/05-table-bill-and-payments.xml");
    size_t at = t.find("  </Session>");
    if (at == std::string::npos) return t;
    for (int i = 0; t.size() < 5120; ++i)
      t.insert(at, "    <Dish code=\"" + std::to_string(400 + i) + "\" name=\"Dish " + std::to_string(i) +
                       "\" price=\"12500\" quantity=\"1000\" uni=\"" + std::to_string(100 + i) + "\" line_guid=\"{L" +
                       std::to_string(100 + i) + "}\"><ID>" + std::to_string(2 + i) + "</ID></Dish>\n");
    return t;
  }();
  return text;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

// ---- The plug-in with the test host -----------------------------------------------------

struct TPlugin {
  void* so = nullptr;
  TGetQX5ClientInterfaceProc GetClient = nullptr;
  TDONEDLLProc DoneDll = nullptr;
  static TPlugin& Get() {
    static TPlugin p = [] {
      TPlugin r;
      const char* env = std::getenv("ZQN_BENCH_PLUGIN");
      std::string path = env ? env : std::string(ZQN_BUILD_DIR) + "/ZQNVidT.so";
      r.so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!r.so) {
        std::fprintf(stderr, "The plug-in %s cannot be loaded (%s): build the target ZQNVidT first\n", path.c_str(),
                     dlerror());
      } else {
        r.GetClient = reinterpret_cast<TGetQX5ClientInterfaceProc>(dlsym(r.so, "GetQX5ClientInterface"));
        r.DoneDll = reinterpret_cast<TDONEDLLProc>(dlsym(r.so, "DONEDLL"));
      }
      return r;
    }();
    return p;
  }
};

// One interface object at log level 0 without log files; counts the delivered commands.
class TPipeline {
 public:
  testhost::TTestHost host;
  iQX5ClientInterface* client = nullptr;
  iQX5CustDispInterface* disp = nullptr;
  std::atomic<uint64_t> delivered{0};
  std::atomic<bool> hold{false};  // keeps the sender thread inside the host's executor

  TPipeline() {
    host.OnRequest = [this] {
      delivered.fetch_add(1);
      while (hold.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    host.IntOwnParams[1] = 0;
    int32_t version = 25;
    if (!TPlugin::Get().GetClient || TPlugin::Get().GetClient(&version, &host, 1, &client) != 0 || !client) {
      client = nullptr;
      return;
    }
    void* p = nullptr;
    if (client->QueryInterface(&IID_iQX5CustDispInterface, &p) == 0) disp = static_cast<iQX5CustDispInterface*>(p);
  }
  ~TPipeline() {
    if (disp) disp->_Release();
    if (client) client->_Release();
    // The library lets go of this host's callback before the host goes.
    if (TPlugin::Get().DoneDll) TPlugin::Get().DoneDll();
  }
  bool Ok() const { return disp != nullptr; }
  // Waits until n commands have reached the host; its records are dropped as they grow.
  void WaitDelivered(uint64_t n) {
    while (delivered.load() < n) std::this_thread::sleep_for(std::chrono::microseconds(200));
    host.ClearCalls();
  }
};

// ---- CustDispUpdate on the host's thread ------------------------------------------------

template <typename TCall>
void MeasureCalls(benchmark::State& state, const char* name, TCall call) {
  std::vector<double> ns;
  ns.reserve(kSamples);
  for (auto _ : state) {
    auto t0 = Clock::now();
    call();
    ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
  }
  const double median = Percentile(ns, 0.5), p99 = Percentile(ns, 0.99);
  state.counters["median_ns"] = median;
  state.counters["p99_ns"] = p99;
  gFigures[std::string(name) + ".median"] = median;
  gFigures[std::string(name) + ".p99"] = p99;
}

void BM_CustDispUpdate(benchmark::State& state) {
  TPipeline p;
  if (!p.Ok()) return state.SkipWithError("the plug-in did not give its interface");
  const std::u16string u = platform::Utf8ToUtf16(Update5K());
  // The host's thread alone is measured: the sender thread waits inside the host's
  // executor with a first update meanwhile, and the queued ones are dropped with the object.
  p.hold = true;
  p.disp->CustDispUpdate(kSituation, u.c_str());
  while (p.delivered.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  MeasureCalls(state, "CustDispUpdate", [&] { p.disp->CustDispUpdate(kSituation, u.c_str()); });
  p.hold = false;
}
BENCHMARK(BM_CustDispUpdate)->Iterations(kSamples)->UseRealTime()->Unit(benchmark::kNanosecond);

void BM_MutexVectorAppend(benchmark::State& state) {
  const std::u16string u = platform::Utf8ToUtf16(Update5K());
  std::mutex m;
  std::vector<std::string> v;
  MeasureCalls(state, "MutexVector", [&] {
    std::string s = platform::Utf16ToUtf8(u.c_str());
    std::lock_guard<std::mutex> g(m);
    v.push_back(std::move(s));
  });
}
BENCHMARK(BM_MutexVectorAppend)->Iterations(kSamples)->UseRealTime()->Unit(benchmark::kNanosecond);

// ---- End to end ---------------------------------------------------------------------------

void BM_EndToEnd(benchmark::State& state) {
  TPipeline p;
  if (!p.Ok()) return state.SkipWithError("the plug-in did not give its interface");
  const std::u16string u = platform::Utf8ToUtf16(Update5K());
  p.disp->CustDispUpdate(kSituation, u.c_str());  // from here on every update carries a previous one
  while (p.delivered.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::vector<testhost::TXMLRequest> first = p.host.Requests();
  if (first.empty() || first[0].Bytes.find("<ZQNVIDEO_SEND_TITLE><![CDATA[<?xml") == std::string::npos)
    return state.SkipWithError("the plug-in sent no situation document: are its stylesheets embedded?");
  p.WaitDelivered(1);
  uint64_t target = 1;
  auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) p.disp->CustDispUpdate(kSituation, u.c_str());
    p.WaitDelivered(target += kBatch);
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetItemsProcessed(state.iterations() * kBatch);
  gFigures["EndToEnd"] = static_cast<double>(state.iterations() * kBatch) / s;
}
BENCHMARK(BM_EndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

xsltStylesheetPtr CompileFile(const std::string& name, const std::string& common) {
  std::string text = ReadAll(StylesheetDir() + name);
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, common);
  xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr, XML_PARSE_NONET);
  return d ? xsltParseStylesheetDoc(d) : nullptr;
}

// What the sender thread transforms: the update with the previous one inserted; one
// parsed document per transformation, as libxslt marks its input.
void BM_DirectLibxslt(benchmark::State& state) {
  const std::string common = ReadAll(StylesheetDir() + "COMMON.xsl");
  xsltStylesheetPtr mode = CompileFile("MODE_" + std::to_string(kSituation) + ".xsl", common);
  xsltStylesheetPtr itv = CompileFile("ITV_QM.xsl", common);
  if (!mode || !itv) return state.SkipWithError("the stylesheets of src/stylesheets did not compile");
  const std::string text = InsertPrevXml(Update5K(), RemoveUtf8Declaration(Update5K()));
  size_t bytes = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      for (xsltStylesheetPtr s : {mode, itv}) {
        xmlDocPtr in = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        xmlDocPtr res = xsltApplyStylesheet(s, in, nullptr);
        xmlChar* out = nullptr;
        int len = 0;
        if (res) xsltSaveResultToString(&out, &len, res, s);
        bytes += static_cast<size_t>(len);
        xmlFree(out);
        xmlFreeDoc(res);
        xmlFreeDoc(in);
      }
    }
  }
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kBatch);
  gFigures["Direct"] = static_cast<double>(state.iterations() * kBatch) / s;
  xsltFreeStylesheet(mode);
  xsltFreeStylesheet(itv);
}
BENCHMARK(BM_DirectLibxslt)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// ---- Resident size ------------------------------------------------------------------------

int MemoryUpdates() {
  const char* env = std::getenv("ZQN_BENCH_UPDATES");
  int n = env ? std::atoi(env) : 100000;
  return n > 1000 ? n : 100000;
}

void BM_ResidentSize(benchmark::State& state) {
  const std::u16string u = platform::Utf8ToUtf16(Update5K());
  const int total = MemoryUpdates();
  for (auto _ : state) {
    TPipeline p;
    if (!p.Ok()) return state.SkipWithError("the plug-in did not give its interface");
    long after1000 = 0;
    for (int sent = 0; sent < total;) {
      for (int i = 0; i < 100; ++i, ++sent) p.disp->CustDispUpdate(kSituation, u.c_str());
      p.WaitDelivered(static_cast<uint64_t>(sent));
      if (sent == 1000) after1000 = ResidentKb();
    }
    long afterAll = ResidentKb();
    state.counters["rss_1000_kb"] = static_cast<double>(after1000);
    state.counters["rss_all_kb"] = static_cast<double>(afterAll);
    gFigures["Rss1000"] = static_cast<double>(after1000);
    gFigures["RssAll"] = static_cast<double>(afterAll);
  }
}
BENCHMARK(BM_ResidentSize)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void Summary() {
  auto f = [](const char* k) { return gFigures.count(k) ? gFigures[k] : 0.0; };
  std::printf("\nSummary (ratios of figures measured in this run; update of %zu bytes, situation %d)\n",
              Update5K().size(), kSituation);
  if (f("CustDispUpdate.median") > 0 && f("MutexVector.median") > 0)
    std::printf("CustDispUpdate median %.0f ns, p99 %.0f ns; mutex+vector median %.0f ns, p99 %.0f ns; "
                "ratio median %.2f, p99 %.2f\n",
                f("CustDispUpdate.median"), f("CustDispUpdate.p99"), f("MutexVector.median"), f("MutexVector.p99"),
                f("CustDispUpdate.median") / f("MutexVector.median"), f("CustDispUpdate.p99") / f("MutexVector.p99"));
  if (f("EndToEnd") > 0 && f("Direct") > 0)
    std::printf("End to end %.0f updates/s; direct libxslt %.0f updates/s; ratio %.3f\n", f("EndToEnd"), f("Direct"),
                f("EndToEnd") / f("Direct"));
  if (f("Rss1000") > 0)
    std::printf("Resident size after 1,000 updates %.0f KiB, after %d updates %.0f KiB; ratio %.3f\n", f("Rss1000"),
                MemoryUpdates(), f("RssAll"), f("RssAll") / f("Rss1000"));
}

}  // namespace
}  // namespace zqn

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zqn::Summary();
  return 0;
}
