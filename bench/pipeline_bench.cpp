// The video title pipeline against baselines measured in the same run. The plug-in is
// loaded as the host loads it (ZQNVidT.so of this build folder, with its embedded
// stylesheets; ZQN_BENCH_PLUGIN names another file). Subject and baseline alternate
// within each round, and each figure is the median over the rounds.
//
// Threads: the first CPU the program may run on does all the XML work, the sender
// thread's as well as every baseline's; the second, when there is one, is the host's
// thread that calls CustDispUpdate. bench/run.sh starts the program pinned to two CPUs.
//
// Figures (FIGURE lines, see BenchFigures.h), by the names ZQN_BENCH_FIGURES takes:
//   transform: both transformations of the 5 KB update with the stylesheets of
//     src/stylesheets against the same with those of bench/stylesheets-before;
//   perline: time per order line at 2,000 lines against 250 lines;
//   endtoend: updates/s end to end against a bare loop that parses each update twice
//     and applies the two compiled stylesheets;
//   hostcall: CustDispUpdate with the sender thread draining the queue, against a NUL
//     scan and a copy of the UTF-16 text into a reused buffer under a mutex;
//   latency: from CustDispUpdate to the command at the host's executor, idle pipeline,
//     against the parse and the two transformations alone;
//   resident: the resident size after many updates against after 1,000.
#include <dlfcn.h>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "host/RegDLLc.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"
#include "title/ProcessFiles.h"
#include "title/TitleDocuments.h"

namespace zqn {
namespace {

using bench::Clock;
using bench::Count;
using bench::Duration;
using bench::Median;
using bench::NsSince;
using bench::Percentile;
using bench::PrintFigure;
using bench::Text;
using pipelinetest::ReadAll;
using pipelinetest::ResidentKb;

constexpr int kSituation = 5;  // of the 5 KB update
constexpr int kOrderSituation = 3;

int gWorkCpu = 0, gHostCpu = 0;

std::string SourceDir() { return std::string(ZQN_TEST_DATA) + "/../.."; }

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

// What the sender thread transforms for an update that follows another one.
std::string Combined(const std::string& update, const std::string& previous) {
  return InsertPrevXml(update, RemoveXmlDeclaration(previous));
}

// An open order being entered at the till: n dish lines, every third with a priced
// modifier, and a change log of one entry per line, the newest last.
std::string OrderUpdate(int n) {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<a Situation=\"3\" name=\"Add dish\" guid=\"{E1}\" RestCode=\"101\" DateTime=\"2026-12-22T12:06:40\" "
      "ShiftDate=\"2026-12-22\" ShiftNum=\"58\">\n"
      "  <Station code=\"2\" name=\"Hall till 2\"/>\n  <Server NetName=\"QX5-MAIN\"/>\n"
      "  <Waiter code=\"14\" name=\"Lena Park\"><Role name=\"Waiter\"/></Waiter>\n"
      "  <Order orderName=\"Table 9\" orderSum=\"" +
      std::to_string(1150 * n) +
      "\" openTime=\"2026-12-22T12:06:12\" seqNumber=\"1202\" finished=\"0\" guid=\"{O1}\"><OrderType code=\"1\" "
      "name=\"Dine in\"/><Guests><Guest guestLabel=\"1\"/></Guests><Table name=\"9\"/><Waiter code=\"14\" "
      "name=\"Lena Park\"><Role name=\"Waiter\"/></Waiter></Order>\n  <Session>\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    t += "    <Dish code=\"" + std::to_string(100 + i % 50) + "\" name=\"Dish " + k + "\" guid=\"{D" + k +
         "}\" price=\"1150\" quantity=\"1000\" seat=\"1\" kdsstate=\"0\" uni=\"" + std::to_string(5000 + i) +
         "\" line_guid=\"{L" + k + "}\"><ID>" + std::to_string(i + 1) + "</ID>" +
         (i % 3 == 0 ? "<Modi code=\"9\" name=\"Sauce\" count=\"1\" price=\"50\"/>" : "") + "</Dish>\n";
  }
  t += "  </Session>\n  <ChangeLog>\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    t += "    <Dish number=\"" + std::to_string(i + 1) + "\" guid=\"{C" + k + "}\" new=\"1\" uni=\"" +
         std::to_string(5000 + i) + "\" line_guid=\"{L" + k + "}\" code=\"" + std::to_string(100 + i % 50) +
         "\" name=\"Dish " + k +
         "\" price=\"1150\" quantity=\"1000\" newvalue=\"1000\" strnewvalue=\"1\"><Oper guid=\"{P" + k +
         "}\" id=\"201\" name=\"Add dish\"/></Dish>\n";
  }
  t += "  </ChangeLog>\n</a>\n";
  return t;
}

std::string CombinedOrder(int n) { return Combined(OrderUpdate(n), OrderUpdate(n - 1)); }

// ---- The two stylesheets with libxslt alone ----------------------------------------------

class TStylesheetPair {
 public:
  // MODE_<situation> with COMMON spliced in, and ITV_QM, from a folder.
  TStylesheetPair(const std::string& dir, int situation)
      : mode_(Compile(dir, "MODE_" + std::to_string(situation) + ".xsl")), itv_(Compile(dir, "ITV_QM.xsl")) {}
  ~TStylesheetPair() {
    if (mode_) xsltFreeStylesheet(mode_);
    if (itv_) xsltFreeStylesheet(itv_);
  }
  TStylesheetPair(const TStylesheetPair&) = delete;
  TStylesheetPair& operator=(const TStylesheetPair&) = delete;
  bool Ok() const { return mode_ && itv_; }

  // Parses the text for each stylesheet (libxslt marks its input), applies it and
  // serialises the result, as the sender thread does; the two texts when asked for.
  size_t Transform(const std::string& text, std::string* first = nullptr, std::string* second = nullptr) const {
    xmlDocPtr in[2] = {Parse(text), Parse(text)};
    size_t bytes = Apply(in, first, second);
    xmlFreeDoc(in[0]);
    xmlFreeDoc(in[1]);
    return bytes;
  }
  // The time of the two transformations alone, applying and serialising, each on a
  // document parsed for it beforehand.
  double ApplyNs(const std::string& text) const {
    xmlDocPtr in[2] = {Parse(text), Parse(text)};
    auto t0 = Clock::now();
    const size_t bytes = Apply(in);
    const double ns = NsSince(t0);
    xmlFreeDoc(in[0]);
    xmlFreeDoc(in[1]);
    if (bytes == 0) std::fprintf(stderr, "the stylesheets wrote nothing\n");
    return ns;
  }

 private:
  static xmlDocPtr Parse(const std::string& text) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  }
  size_t Apply(xmlDocPtr in[2], std::string* first = nullptr, std::string* second = nullptr) const {
    size_t bytes = 0;
    std::string* outs[2] = {first, second};
    xsltStylesheetPtr sheets[2] = {mode_, itv_};
    for (int i = 0; i < 2; ++i) {
      xmlDocPtr res = in[i] ? xsltApplyStylesheet(sheets[i], in[i], nullptr) : nullptr;
      xmlChar* out = nullptr;
      int len = 0;
      if (res) xsltSaveResultToString(&out, &len, res, sheets[i]);
      bytes += static_cast<size_t>(len);
      if (outs[i]) outs[i]->assign(out ? reinterpret_cast<const char*>(out) : "", static_cast<size_t>(len));
      xmlFree(out);
      xmlFreeDoc(res);
    }
    return bytes;
  }
  static xsltStylesheetPtr Compile(const std::string& dir, const std::string& name) {
    std::string text = ReadAll(dir + "/" + name);
    const std::string common = ReadAll(dir + "/COMMON.xsl");
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, common);
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr, XML_PARSE_NONET);
    xsltStylesheetPtr s = d ? xsltParseStylesheetDoc(d) : nullptr;
    if (!s) {
      std::fprintf(stderr, "%s/%s does not compile\n", dir.c_str(), name.c_str());
      if (d) xmlFreeDoc(d);
    }
    return s;
  }
  xsltStylesheetPtr mode_, itv_;
};

std::string NewStylesheets() { return SourceDir() + "/src/stylesheets"; }
std::string OldStylesheets() { return SourceDir() + "/bench/stylesheets-before"; }

// Mean time of one Transform of text over reps calls.
double TransformNs(const TStylesheetPair& p, const std::string& text, int reps) {
  size_t bytes = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) bytes += p.Transform(text);
  double ns = NsSince(t0) / reps;
  if (bytes == 0) std::fprintf(stderr, "the stylesheets wrote nothing\n");
  return ns;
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

// One interface object at log level 0 without log files, its threads on the work CPU;
// counts the delivered commands and notes when the last one arrived.
class TPipeline {
 public:
  testhost::TTestHost host;
  iQX5ClientInterface* client = nullptr;
  iQX5CustDispInterface* disp = nullptr;
  std::atomic<uint64_t> delivered{0};
  std::atomic<int64_t> deliveredAtNs{0};

  TPipeline() {
    host.OnRequest = [this] {
      deliveredAtNs.store(Clock::now().time_since_epoch().count());
      delivered.fetch_add(1);
    };
    host.IntOwnParams[1] = 0;
    bench::RunOn(gWorkCpu, [this] {
      int32_t version = 25;
      if (!TPlugin::Get().GetClient || TPlugin::Get().GetClient(&version, &host, 1, &client) != 0 || !client) {
        client = nullptr;
        return;
      }
      void* p = nullptr;
      if (client->QueryInterface(&IID_iQX5CustDispInterface, &p) == 0) disp = static_cast<iQX5CustDispInterface*>(p);
    });
  }
  ~TPipeline() {
    if (disp) disp->_Release();
    if (client) client->_Release();
    // The library lets go of this host's callback before the host goes.
    if (TPlugin::Get().DoneDll) TPlugin::Get().DoneDll();
  }
  bool Ok() const { return disp != nullptr; }
  // Waits until n commands have reached the host; spins briefly, then sleeps.
  void WaitDelivered(uint64_t n) {
    for (int spin = 0; delivered.load() < n; ++spin)
      if (spin > 2000) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  // Sends the first update, after which every update carries a previous one; false when
  // no situation document came back.
  bool Prime(const std::u16string& u) {
    disp->CustDispUpdate(kSituation, u.c_str());
    WaitDelivered(1);
    std::vector<testhost::TXMLRequest> first = host.Requests();
    host.ClearCalls();
    return !first.empty() && first[0].Bytes.find("<ZQNVIDEO_SEND_TITLE><![CDATA[<?xml") != std::string::npos;
  }
};

// ---- Figures ------------------------------------------------------------------------------

// Short rounds, each subject next to its baseline; the ratio is the median of the
// rounds' ratios, so that a load that comes and goes on the machine cancels out.
void EndToEnd(TPipeline& p, const std::u16string& u, const TStylesheetPair& direct) {
  const int batch = 40;
  const std::string text = Combined(Update5K(), Update5K());
  std::vector<double> subject, baseline, ratios;
  for (int r = 0; r < Count(31, 11); ++r) {
    auto pipeline = [&] {
      const uint64_t target = p.delivered.load() + static_cast<uint64_t>(batch);
      auto t0 = Clock::now();
      bench::RunOn(gHostCpu, [&] {
        for (int i = 0; i < batch; ++i) p.disp->CustDispUpdate(kSituation, u.c_str());
        p.WaitDelivered(target);
      });
      subject.push_back(batch / (NsSince(t0) / 1e9));
      p.host.ClearCalls();
    };
    auto bare = [&] { bench::RunOn(gWorkCpu, [&] { baseline.push_back(1e9 / TransformNs(direct, text, batch)); }); };
    if (r % 2) {
      bare();
      pipeline();
    } else {
      pipeline();
      bare();
    }
    ratios.push_back(subject.back() / baseline.back());
  }
  const double ratio = Median(ratios);
  PrintFigure("updates/s end to end, both stylesheets, 5 KB update", Text("%.0f /s", Median(subject)),
              Text("bare libxslt loop (parse twice, compiled once): %.0f /s", Median(baseline)),
              Text("%.2f x", ratio), ">= 1.1 x", ratio >= 1.1);
}

// The two sets of stylesheets must write the same documents for what they are timed on.
bool SameDocuments(const TStylesheetPair& a, const TStylesheetPair& b, const std::string& text, const char* what) {
  std::string a1, a2, b1, b2;
  a.Transform(text, &a1, &a2);
  b.Transform(text, &b1, &b2);
  if (a1 == b1 && a2 == b2 && !a2.empty()) return true;
  std::fprintf(stderr, "the stylesheets of src/stylesheets and bench/stylesheets-before write different documents "
                       "for %s\n", what);
  return false;
}

void StylesheetsAgainstBefore() {
  TStylesheetPair now(NewStylesheets(), kSituation), before(OldStylesheets(), kSituation);
  if (!now.Ok() || !before.Ok()) return;
  const std::string text = Combined(Update5K(), Update5K());
  const bool same = SameDocuments(now, before, text, "the 5 KB update");
  // The two sets alternate call by call; the figures are the medians of the calls.
  const int samples = Count(600, 200);
  std::vector<double> subject, baseline;
  bench::RunOn(gWorkCpu, [&] {
    for (int i = 0; i < samples; ++i) {
      if (i % 2) baseline.push_back(before.ApplyNs(text));
      subject.push_back(now.ApplyNs(text));
      if (i % 2 == 0) baseline.push_back(before.ApplyNs(text));
    }
  });
  const double s = Median(subject), b = Median(baseline);
  PrintFigure(std::string("both transformations (apply, serialise) of the 5 KB update") +
                  (same ? "" : " (DOCUMENTS DIFFER)"),
              Duration(s), "the stylesheets before: " + Duration(b), Text("%.2f x", s / b), "<= 0.75 x",
              same && s / b <= 0.75);
}

void TimePerLine() {
  TStylesheetPair now(NewStylesheets(), kOrderSituation), before(OldStylesheets(), kOrderSituation);
  if (!now.Ok() || !before.Ok()) return;
  const std::string shortOrder = CombinedOrder(250), longOrder = CombinedOrder(2000);
  const bool same = SameDocuments(now, before, shortOrder, "an order of 250 lines");
  // Each round times the long order once and the short one eight times (as long in all).
  std::vector<double> perLineShort, perLineLong, ratios;
  bench::RunOn(gWorkCpu, [&] {
    for (int r = 0; r < Count(15, 5); ++r) {
      std::vector<double> shortNs;
      for (int i = 0; i < 8; ++i) shortNs.push_back(now.ApplyNs(shortOrder));
      perLineShort.push_back(Median(shortNs) / 250);
      perLineLong.push_back(now.ApplyNs(longOrder) / 2000);
      ratios.push_back(perLineLong.back() / perLineShort.back());
    }
  });
  const double s = Median(perLineLong), b = Median(perLineShort), ratio = Median(ratios);
  PrintFigure(std::string("time per order line, both transformations (apply, serialise), 2,000 lines") +
                  (same ? "" : " (DOCUMENTS DIFFER)"),
              Duration(s), "per line at 250 lines: " + Duration(b), Text("%.2f x", ratio), "<= 2 x",
              same && ratio <= 2);
}

// CustDispUpdate while the sender thread drains the queue: each call comes while the
// sender works on the update before it, so the queue never holds more than two.
void HostThreadCall(TPipeline& p, const std::u16string& u) {
  const int samples = 500;
  std::vector<double> subject, baseline;
  std::mutex m;
  std::vector<char16_t> buffer;
  for (int r = 0; r < Count(40, 12); ++r) {
    bench::RunOn(gHostCpu, [&] {
      uint64_t sent = p.delivered.load();
      for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        p.disp->CustDispUpdate(kSituation, u.c_str());
        subject.push_back(NsSince(t0));
        p.WaitDelivered(sent++);
      }
      p.WaitDelivered(sent);
      p.host.ClearCalls();
      for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        {
          std::lock_guard<std::mutex> g(m);
          const char16_t* s = u.c_str();
          size_t n = 0;
          while (s[n]) ++n;
          buffer.resize(n);
          std::memcpy(buffer.data(), s, n * sizeof(char16_t));
        }
        baseline.push_back(NsSince(t0));
      }
    });
  }
  const double s50 = Percentile(subject, 0.5), b50 = Percentile(baseline, 0.5);
  const double s99 = Percentile(subject, 0.99), b99 = Percentile(baseline, 0.99);
  PrintFigure("CustDispUpdate, 5 KB update, sender draining: p50", Duration(s50),
              "NUL scan + memcpy into a reused buffer under a mutex: " + Duration(b50), Text("%.2f x", s50 / b50),
              "<= 1.3 x", s50 / b50 <= 1.3);
  PrintFigure("CustDispUpdate, 5 KB update, sender draining: p99", Duration(s99), "the same: " + Duration(b99),
              Text("%.2f x", s99 / b99), "<= 20 µs", s99 <= 20000);
}

// From CustDispUpdate to the command at the host's executor, each update sent to an idle
// pipeline; the baseline transforms the same text just as often after the same pause.
void Latency(TPipeline& p, const std::u16string& u, const TStylesheetPair& direct) {
  const int samples = 50;
  const auto pause = std::chrono::milliseconds(2);
  const std::string text = Combined(Update5K(), Update5K());
  std::vector<double> subject, baseline;
  for (int r = 0; r < Count(50, 16); ++r) {
    bench::RunOn(gHostCpu, [&] {
      uint64_t sent = p.delivered.load();
      for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(pause);
        auto t0 = Clock::now();
        p.disp->CustDispUpdate(kSituation, u.c_str());
        p.WaitDelivered(++sent);
        subject.push_back(static_cast<double>(p.deliveredAtNs.load() - t0.time_since_epoch().count()));
      }
      p.host.ClearCalls();
    });
    bench::RunOn(gWorkCpu, [&] {
      for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(pause);
        baseline.push_back(TransformNs(direct, text, 1));
      }
    });
  }
  const double s50 = Percentile(subject, 0.5), b50 = Percentile(baseline, 0.5);
  const double s99 = Percentile(subject, 0.99), b99 = Percentile(baseline, 0.99);
  PrintFigure("latency CustDispUpdate to the executor, idle pipeline: p50", Duration(s50),
              "parse twice, apply, serialise, as the bare loop: " + Duration(b50), Text("%.2f x", s50 / b50), "<= 1.2 x",
              s50 / b50 <= 1.2);
  PrintFigure("latency CustDispUpdate to the executor, idle pipeline: p99", Duration(s99),
              "the same: " + Duration(b99), Text("%.2f x", s99 / b99), "<= 1.5 x",
              s99 / b99 <= 1.5);
}

void ResidentSize(const std::u16string& u) {
  const int total = Count(20000, 5000);
  TPipeline p;
  if (!p.Ok() || !p.Prime(u)) return;
  long after1000 = 0;
  bench::RunOn(gHostCpu, [&] {
    for (int sent = 1; sent < total;) {
      for (int i = 0; i < 100; ++i, ++sent) p.disp->CustDispUpdate(kSituation, u.c_str());
      p.WaitDelivered(static_cast<uint64_t>(sent));
      p.host.ClearCalls();
      if (after1000 == 0 && sent >= 1000) after1000 = ResidentKb();
    }
  });
  const long afterAll = ResidentKb();
  const double ratio = static_cast<double>(afterAll) / static_cast<double>(after1000);
  PrintFigure(Text("resident size after %d updates", total), Text("%ld KiB", afterAll),
              Text("after 1,000 updates: %ld KiB", after1000), Text("%.3f x", ratio), "<= 1.05 x", ratio <= 1.05);
}

}  // namespace
}  // namespace zqn

int main() {
  using namespace zqn;
  const std::vector<int> cpus = bench::AllowedCpus();
  gWorkCpu = cpus.empty() ? 0 : cpus[0];
  gHostCpu = cpus.size() > 1 ? cpus[1] : gWorkCpu;
  std::printf("pipeline_bench: XML work on CPU %d, the host's thread on CPU %d%s\n", gWorkCpu, gHostCpu,
              bench::Quick() ? " (quick)" : "");
  xmlInitParser();
  const std::u16string u = platform::Utf8ToUtf16(Update5K());
  TStylesheetPair direct(NewStylesheets(), kSituation);
  if (!direct.Ok()) return 1;
  if (bench::Wanted("transform")) StylesheetsAgainstBefore();
  if (bench::Wanted("perline")) TimePerLine();
  if (bench::Wanted("endtoend") || bench::Wanted("hostcall") || bench::Wanted("latency")) {
    TPipeline p;
    if (!p.Ok() || !p.Prime(u)) {
      std::fprintf(stderr, "the plug-in gave no interface or sent no situation document: are its stylesheets embedded?\n");
      return 1;
    }
    if (bench::Wanted("endtoend")) EndToEnd(p, u, direct);
    if (bench::Wanted("hostcall")) HostThreadCall(p, u);
    if (bench::Wanted("latency")) Latency(p, u, direct);
  }
  if (bench::Wanted("resident")) ResidentSize(u);
  return 0;
}
