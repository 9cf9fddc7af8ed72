// The video title pipeline against baselines measured in the same run. The plug-in is
// loaded as the host loads it (ZQNVidT.so of this build folder, with its embedded
// stylesheets; ZQN_BENCH_PLUGIN names another file). Subject and baseline alternate
// within each round.
//
// Threads: the first CPU the program may run on does all the XML work, the sender
// thread's as well as every baseline's; the second, when there is one, is the host's
// thread that calls CustDispUpdate. bench/run.sh starts the program pinned to two CPUs.
//
// Figures (FIGURE lines, see BenchFigures.h), by the names ZQN_BENCH_FIGURES takes:
//   transform: both transformations of the 5 KB update with the stylesheets of
//     src/stylesheets against the same with those of bench/stylesheets-before;
//   perline: time per order line at 2,000 lines against 250 lines, the transformations
//     alone;
//   longorders: through the plug-in, from CustDispUpdate to the command at the host's
//     executor, one update alone with the previous one inserted: time per line at 8,000
//     lines against 250, for situations 3 and 5;
//   endtoend: updates/s end to end against the bare loop a plain user of libxml2/libxslt
//     writes (parse once with the plug-in's parse options, apply the two compiled
//     stylesheets, serialise), and against the same loop parsing for each stylesheet;
//     and the CPU time per update of the plug-in's threads against the loop's; the loop
//     runs on one thread that lives for the whole figure;
//   hostcall: CustDispUpdate with the sender thread draining the queue, against a NUL
//     scan and a copy of the UTF-16 text into a reused buffer under a mutex;
//   latency: from CustDispUpdate to the command at the host's executor, idle pipeline,
//     against one pass of the parse-once bare loop;
//   resident: the resident size after many updates against after 1,000;
//   atbound: the video side out of reach (the host's executor raises) and the queue of
//     the 5 KB update filled to its bound: the memory it then takes, and CustDispUpdate
//     while each call gives way at the bound, against the NUL scan and copy of hostcall.
// Every ratio is the median of the rounds' ratios, each round timing the subject and its
// baseline back to back; the spread is the lowest and highest of them.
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "host/RegDLLc.h"
#include "platform/platform.h"
#include "testhost/TestHost.h"
#include "title/ProcessFiles.h"
#include "title/TitleDocuments.h"
#include "xml/XmlEngine.h"

namespace zqn {
namespace {

using bench::Clock;
using bench::Count;
using bench::Duration;
using bench::Median;
using bench::NsSince;
using bench::OfRounds;
using bench::Percentile;
using bench::PrintFigure;
using bench::Spread;
using bench::Text;
using bench::TRoundRatios;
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

// An order as the till writes it, shaped like samples/: n dish lines, each with a priced
// modifier and a change-log entry of its own, the newest last. Situation 3 is the open
// order being entered; situation 5 closes it with a paid receipt.
std::string OrderUpdate(int n, int situation = kOrderSituation) {
  const bool closed = situation == 5;
  std::string t =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<a Situation=\"" + std::to_string(situation) + "\" name=\"" + (closed ? "Close receipt" : "Add dish") +
      "\" guid=\"{E1}\" RestCode=\"101\" DateTime=\"2026-12-22T12:06:40\" ShiftDate=\"2026-12-22\" ShiftNum=\"58\">\n"
      "  <Station code=\"2\" name=\"Hall till 2\"/>\n  <Server NetName=\"QX5-MAIN\"/>\n"
      "  <Waiter code=\"14\" name=\"Lena Park\"><Role name=\"Waiter\"/></Waiter>\n"
      "  <Order orderName=\"Table 9\" orderSum=\"" +
      std::to_string(1200 * n) + "\" openTime=\"2026-12-22T12:06:12\" seqNumber=\"1202\" finished=\"" +
      (closed ? "1" : "0") +
      "\" guid=\"{O1}\"><OrderType code=\"1\" "
      "name=\"Dine in\"/><Guests><Guest guestLabel=\"1\"/></Guests><Table name=\"9\"/><Waiter code=\"14\" "
      "name=\"Lena Park\"><Role name=\"Waiter\"/></Waiter></Order>\n  <Session printed=\"1\">\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    t += "    <Dish code=\"" + std::to_string(100 + i % 50) + "\" name=\"Dish " + k + "\" guid=\"{D" + k +
         "}\" price=\"1150\" quantity=\"1000\" seat=\"1\" kdsstate=\"0\" uni=\"" + std::to_string(5000 + i) +
         "\" line_guid=\"{L" + k + "}\"><ID>" + std::to_string(i + 1) + "</ID>" +
         "<Modi code=\"9\" name=\"Sauce\" guid=\"{M" + k + "}\" count=\"1\" price=\"50\"/></Dish>\n";
  }
  if (closed)
    t += "    <PrintCheck CheckNum=\"5101\" guid=\"{K1}\" amount=\"" + std::to_string(1200 * n) +
         "\" seat=\"0\" printTime=\"2026-12-22T13:02:47\" uni=\"901\" deleted=\"0\"><Author code=\"14\" "
         "name=\"Lena Park\"><Role name=\"Waiter\"/></Author><Pay code=\"1\" name=\"Cash\" guid=\"{F1}\" amount=\"" +
         std::to_string(1200 * n) + "\"/></PrintCheck>\n";
  t += "  </Session>\n  <ChangeLog>\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    t += "    <Dish number=\"" + std::to_string(i + 1) + "\" guid=\"{C" + k + "}\" new=\"1\" uni=\"" +
         std::to_string(5000 + i) + "\" line_guid=\"{L" + k + "}\" code=\"" + std::to_string(100 + i % 50) +
         "\" name=\"Dish " + k +
         "\" price=\"1150\" quantity=\"1000\" newvalue=\"1000\" strnewvalue=\"1\"><Oper guid=\"{P" + k +
         "}\" id=\"201\" name=\"Add dish\"/></Dish>\n";
  }
  if (closed)
    t += "    <PrintCheck number=\"" + std::to_string(n + 1) +
         "\" guid=\"{C}\" new=\"1\" uni=\"901\" CheckNum=\"5101\"><Oper guid=\"{P}\" id=\"301\" "
         "name=\"Close receipt\"/></PrintCheck>\n";
  t += "  </ChangeLog>\n";
  if (closed) t += "  <Item uni=\"901\"/>\n";
  t += "</a>\n";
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
  // The bare loop of a plain user: the text parsed once, with the plug-in's parse options,
  // for both stylesheets (neither strips white space, so neither changes it), applied
  // and serialised.
  size_t TransformOnce(const std::string& text) const {
    xmlDocPtr doc = Parse(text);
    xmlDocPtr in[2] = {doc, doc};
    size_t bytes = Apply(in);
    xmlFreeDoc(doc);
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
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", xml::UpdateParseOptions());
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

// Mean time of one pass of the bare loop over reps passes: parsing once, or once for each
// stylesheet.
double TransformNs(const TStylesheetPair& p, const std::string& text, int reps, bool parseOnce = true) {
  size_t bytes = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) bytes += parseOnce ? p.TransformOnce(text) : p.Transform(text);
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

std::string Ratio(const TRoundRatios& r) { return Text("%.2f x", r.Median); }

// Short rounds, the subject next to each baseline in an order that turns from round to
// round; each round gives a ratio against each baseline, by the wall clock and by the CPU
// time spent per update: the plug-in's threads (the process's time but the host's thread,
// which waits for the commands) against the bare loop's thread, which lives for the whole
// figure on the work CPU as the sender thread does.
void EndToEnd(TPipeline& p, const std::u16string& u, const TStylesheetPair& direct) {
  const int batch = 40;
  const std::string text = Combined(Update5K(), Update5K());
  bench::TLongLivedThread worker(gWorkCpu);
  std::vector<double> subject, once, twice, onceRatios, twiceRatios;
  std::vector<double> subjectCpu, onceCpu, cpuRatios;
  for (int r = 0; r < Count(31, 11); ++r) {
    auto pipeline = [&] {
      const uint64_t target = p.delivered.load() + static_cast<uint64_t>(batch);
      auto t0 = Clock::now();
      double cpu = 0;
      bench::RunOn(gHostCpu, [&] {
        const double process0 = bench::ProcessCpuNs(), own0 = bench::ThreadCpuNs();
        for (int i = 0; i < batch; ++i) p.disp->CustDispUpdate(kSituation, u.c_str());
        p.WaitDelivered(target);
        cpu = (bench::ProcessCpuNs() - process0) - (bench::ThreadCpuNs() - own0);
      });
      subject.push_back(batch / (NsSince(t0) / 1e9));
      subjectCpu.push_back(cpu / batch);
      p.host.ClearCalls();
    };
    auto bare = [&](bool parseOnce) {
      worker.Run([&] {
        const double cpu0 = bench::ThreadCpuNs();
        (parseOnce ? once : twice).push_back(1e9 / TransformNs(direct, text, batch, parseOnce));
        if (parseOnce) onceCpu.push_back((bench::ThreadCpuNs() - cpu0) / batch);
      });
    };
    // The three in turn, each round starting with another one.
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: pipeline(); break;
        case 1: bare(true); break;
        default: bare(false); break;
      }
    }
    onceRatios.push_back(subject.back() / once.back());
    twiceRatios.push_back(subject.back() / twice.back());
    cpuRatios.push_back(subjectCpu.back() / onceCpu.back());
  }
  const TRoundRatios o = OfRounds(onceRatios), t = OfRounds(twiceRatios), c = OfRounds(cpuRatios);
  PrintFigure("updates/s end to end, both stylesheets, 5 KB update", Text("%.0f /s", Median(subject)),
              Text("bare loop, parse once, apply, serialise: %.0f /s", Median(once)), Ratio(o), Spread(o), ">= 1.05 x",
              o.Median >= 1.05);
  PrintFigure("updates/s end to end (second baseline)", Text("%.0f /s", Median(subject)),
              Text("bare loop parsing for each stylesheet: %.0f /s", Median(twice)), Ratio(t), Spread(t), "-",
              true);
  PrintFigure("CPU time per update end to end, the plug-in's threads", Duration(Median(subjectCpu)),
              "the parse-once bare loop's thread: " + Duration(Median(onceCpu)), Ratio(c), Spread(c), "-", true);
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
  // The two sets alternate call by call; a round's ratio is that of its two medians.
  const int rounds = Count(30, 10), calls = 20;
  std::vector<double> subject, baseline, ratios;
  bench::RunOn(gWorkCpu, [&] {
    for (int r = 0; r < rounds; ++r) {
      std::vector<double> s, b;
      for (int i = 0; i < calls; ++i) {
        if (i % 2) b.push_back(before.ApplyNs(text));
        s.push_back(now.ApplyNs(text));
        if (i % 2 == 0) b.push_back(before.ApplyNs(text));
      }
      subject.push_back(Median(s));
      baseline.push_back(Median(b));
      ratios.push_back(subject.back() / baseline.back());
    }
  });
  const TRoundRatios q = OfRounds(ratios);
  PrintFigure(std::string("both transformations (apply, serialise) of the 5 KB update") +
                  (same ? "" : " (DOCUMENTS DIFFER)"),
              Duration(Median(subject)), "the stylesheets before: " + Duration(Median(baseline)), Ratio(q), Spread(q),
              "<= 0.75 x", same && q.Median <= 0.75);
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
  const TRoundRatios q = OfRounds(ratios);
  PrintFigure(std::string("time per order line, the transformations alone (apply, serialise), 2,000 lines") +
                  (same ? "" : " (DOCUMENTS DIFFER)"),
              Duration(Median(perLineLong)), "per line at 250 lines: " + Duration(Median(perLineShort)), Ratio(q),
              Spread(q), "<= 2 x", same && q.Median <= 2);
}

// From CustDispUpdate to the command at the host's executor for an update that comes
// alone: the one before it is sent first, untimed, so that each timed update carries its
// previous one as the host's stream of updates does.
double FedToSentNs(TPipeline& p, const std::u16string& previous, const std::u16string& update, int situation) {
  double ns = 0;
  bench::RunOn(gHostCpu, [&] {
    uint64_t sent = p.delivered.load();
    p.disp->CustDispUpdate(situation, previous.c_str());
    p.WaitDelivered(++sent);
    auto t0 = Clock::now();
    p.disp->CustDispUpdate(situation, update.c_str());
    p.WaitDelivered(++sent);
    ns = static_cast<double>(p.deliveredAtNs.load() - t0.time_since_epoch().count());
    p.host.ClearCalls();
  });
  return ns;
}

// Long orders through the plug-in: each round times the long order once and the short
// one as often as makes about as much work.
void LongOrders() {
  const int shortLines = 250, longLines = Count(8000, 4000);
  for (int situation : {3, 5}) {
    TPipeline p;
    if (!p.Ok()) return;
    const std::u16string shortPrev = platform::Utf8ToUtf16(OrderUpdate(shortLines - 1, situation)),
                         shortOrder = platform::Utf8ToUtf16(OrderUpdate(shortLines, situation)),
                         longPrev = platform::Utf8ToUtf16(OrderUpdate(longLines - 1, situation)),
                         longOrder = platform::Utf8ToUtf16(OrderUpdate(longLines, situation));
    const int shortReps = Count(16, 8);
    std::vector<double> perLineShort, perLineLong, ratios;
    FedToSentNs(p, shortPrev, shortOrder, situation);  // the stylesheets compiled, the buffers grown
    for (int r = 0; r < Count(9, 3); ++r) {
      std::vector<double> shortNs;
      for (int i = 0; i < shortReps; ++i) shortNs.push_back(FedToSentNs(p, shortPrev, shortOrder, situation));
      perLineShort.push_back(Median(shortNs) / shortLines);
      perLineLong.push_back(FedToSentNs(p, longPrev, longOrder, situation) / longLines);
      ratios.push_back(perLineLong.back() / perLineShort.back());
    }
    const TRoundRatios q = OfRounds(ratios);
    PrintFigure(Text("time per order line through the plug-in, update fed to command sent, situation %d, %d lines",
                     situation, longLines),
                Duration(Median(perLineLong)), Text("per line at %d lines: ", shortLines) + Duration(Median(perLineShort)),
                Ratio(q), Spread(q), "<= 1.25 x", q.Median <= 1.25);
  }
}

// The NUL scan and copy of the host's text into a reused buffer under a mutex: what any
// queueing of the update costs at the least.
double CopyUnderMutexNs(std::mutex& m, std::vector<char16_t>& buffer, const std::u16string& u) {
  auto t0 = Clock::now();
  {
    std::lock_guard<std::mutex> g(m);
    const char16_t* text = u.c_str();
    size_t n = 0;
    while (text[n]) ++n;
    buffer.resize(n);
    std::memcpy(buffer.data(), text, n * sizeof(char16_t));
  }
  return NsSince(t0);
}

// CustDispUpdate while the sender thread drains the queue: each call comes while the
// sender works on the update before it, so the queue never holds more than two.
void HostThreadCall(TPipeline& p, const std::u16string& u) {
  const int samples = 500;
  std::vector<double> subject, baseline, ratios50, ratios99;
  std::mutex m;
  std::vector<char16_t> buffer;
  for (int r = 0; r < Count(40, 12); ++r) {
    std::vector<double> s, b;
    bench::RunOn(gHostCpu, [&] {
      uint64_t sent = p.delivered.load();
      for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        p.disp->CustDispUpdate(kSituation, u.c_str());
        s.push_back(NsSince(t0));
        p.WaitDelivered(sent++);
      }
      p.WaitDelivered(sent);
      p.host.ClearCalls();
      for (int i = 0; i < samples; ++i) b.push_back(CopyUnderMutexNs(m, buffer, u));
    });
    ratios50.push_back(Percentile(s, 0.5) / Percentile(b, 0.5));
    ratios99.push_back(Percentile(s, 0.99) / Percentile(b, 0.99));
    subject.insert(subject.end(), s.begin(), s.end());
    baseline.insert(baseline.end(), b.begin(), b.end());
  }
  const TRoundRatios q50 = OfRounds(ratios50), q99 = OfRounds(ratios99);
  const double s99 = Percentile(subject, 0.99);
  PrintFigure("CustDispUpdate, 5 KB update, sender draining: p50", Duration(Percentile(subject, 0.5)),
              "NUL scan + memcpy into a reused buffer under a mutex: " + Duration(Percentile(baseline, 0.5)),
              Ratio(q50), Spread(q50), "<= 1.3 x", q50.Median <= 1.3);
  PrintFigure("CustDispUpdate, 5 KB update, sender draining: p99", Duration(s99),
              "the same: " + Duration(Percentile(baseline, 0.99)), Ratio(q99), Spread(q99), "<= 20 µs",
              s99 <= 20000);
}

// From CustDispUpdate to the command at the host's executor, each update sent to an idle
// pipeline; the baseline runs one pass of the parse-once bare loop just as often after
// the same pause, on a thread that lives for the whole figure. A round's ratios are those
// of its percentiles.
void Latency(TPipeline& p, const std::u16string& u, const TStylesheetPair& direct) {
  const int samples = 50;
  const auto pause = std::chrono::milliseconds(2);
  const std::string text = Combined(Update5K(), Update5K());
  bench::TLongLivedThread worker(gWorkCpu);
  std::vector<double> subject, baseline, ratios50, ratios99;
  for (int r = 0; r < Count(50, 16); ++r) {
    std::vector<double> s, b;
    auto pipeline = [&] {
      bench::RunOn(gHostCpu, [&] {
        uint64_t sent = p.delivered.load();
        for (int i = 0; i < samples; ++i) {
          std::this_thread::sleep_for(pause);
          auto t0 = Clock::now();
          p.disp->CustDispUpdate(kSituation, u.c_str());
          p.WaitDelivered(++sent);
          s.push_back(static_cast<double>(p.deliveredAtNs.load() - t0.time_since_epoch().count()));
        }
        p.host.ClearCalls();
      });
    };
    auto bare = [&] {
      worker.Run([&] {
        for (int i = 0; i < samples; ++i) {
          std::this_thread::sleep_for(pause);
          b.push_back(TransformNs(direct, text, 1));
        }
      });
    };
    bench::InTurn(r + 1, pipeline, bare);
    ratios50.push_back(Percentile(s, 0.5) / Percentile(b, 0.5));
    ratios99.push_back(Percentile(s, 0.99) / Percentile(b, 0.99));
    subject.insert(subject.end(), s.begin(), s.end());
    baseline.insert(baseline.end(), b.begin(), b.end());
  }
  const TRoundRatios q50 = OfRounds(ratios50), q99 = OfRounds(ratios99);
  PrintFigure("latency CustDispUpdate to the executor, idle pipeline: p50", Duration(Percentile(subject, 0.5)),
              "one pass of the parse-once bare loop: " + Duration(Percentile(baseline, 0.5)), Ratio(q50), Spread(q50),
              "<= 1.0 x", q50.Median <= 1.0);
  PrintFigure("latency CustDispUpdate to the executor, idle pipeline: p99", Duration(Percentile(subject, 0.99)),
              "the same: " + Duration(Percentile(baseline, 0.99)), Ratio(q99), Spread(q99), "<= 1.5 x",
              q99.Median <= 1.5);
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

void AtTheBound(const std::u16string& u) {
  TPipeline p;
  if (!p.Ok() || !p.Prime(u)) return;
  // The video side out of reach from here on: every offer raises in the host's executor.
  p.host.OnRequest = [] { throw std::runtime_error("the video side is out of reach"); };
  const long before = ResidentKb();
  // More than the bound of 32 MB holds of the 5 KB update.
  const int fill = 8000;
  bench::RunOn(gHostCpu, [&] {
    for (int i = 0; i < fill; ++i) p.disp->CustDispUpdate(kSituation, u.c_str());
  });
  const long atBound = ResidentKb();
  const int samples = 500;
  std::vector<double> subject, baseline, ratios;
  std::mutex m;
  std::vector<char16_t> buffer;
  for (int r = 0; r < Count(30, 10); ++r) {
    std::vector<double> s, b;
    bench::RunOn(gHostCpu, [&] {
      auto calls = [&] {
        for (int i = 0; i < samples; ++i) {
          auto t0 = Clock::now();
          p.disp->CustDispUpdate(kSituation, u.c_str());
          s.push_back(NsSince(t0));
        }
      };
      auto copies = [&] {
        for (int i = 0; i < samples; ++i) b.push_back(CopyUnderMutexNs(m, buffer, u));
      };
      bench::InTurn(r, calls, copies);
    });
    ratios.push_back(Percentile(s, 0.99) / Percentile(b, 0.99));
    subject.insert(subject.end(), s.begin(), s.end());
    baseline.insert(baseline.end(), b.begin(), b.end());
  }
  const TRoundRatios q = OfRounds(ratios);
  const long mb = (atBound - before) / 1024;
  PrintFigure("memory with the queue at its bound of 32 MB (5 KB updates, video side out of reach)",
              Text("%ld MiB more resident", mb), Text("resident before: %ld MiB", before / 1024),
              Text("%.2f x the bound", static_cast<double>(atBound - before) / (32 * 1024)), "-", "<= 1.25 x the bound",
              atBound - before <= 40 * 1024);
  PrintFigure("CustDispUpdate, 5 KB update, queue at its bound: p99", Duration(Percentile(subject, 0.99)),
              "NUL scan + memcpy into a reused buffer under a mutex: " + Duration(Percentile(baseline, 0.99)),
              Ratio(q), Spread(q), "<= 20 µs", Percentile(subject, 0.99) <= 20000);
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
  // First: the memory that the long documents of later figures leave with the allocator
  // would show in the resident sizes.
  if (bench::Wanted("resident")) ResidentSize(u);
  if (bench::Wanted("atbound")) AtTheBound(u);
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
  if (bench::Wanted("longorders")) LongOrders();
  return 0;
}
