// qx5host: a substitute host that replays recorded customer-display updates through the
// plug-in, exactly as the till does, and reports what the plug-in sent back for each.
#include <libxml/parser.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Compare.h"
#include "Filters.h"
#include "HtmlPage.h"
#include "Options.h"
#include "OutFolder.h"
#include "Paths.h"
#include "PluginSession.h"
#include "Replay.h"
#include "RunFolder.h"
#include "Session.h"
#include "Summary.h"
#include "Text.h"
#include "XmlDocs.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

namespace fs = std::filesystem;
using zqn::Format;

namespace qx5host {
namespace {

// The tool ships with the plug-in and carries its version, as its version resource does.
const char kVersion[] = QX5HOST_VERSION;

enum TExitCode {
  exOk = 0,
  exUsage = 2,
  exPlugin = 3,
  exTimeout = 4,
  exUndelivered = 5,
  exDiffers = 6,
  exUnreadable = 7,
  exInterrupted = 130
};

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

int UsageError(const std::string& message) {
  std::cerr << "qx5host: " << message << "\nTry 'qx5host --help' for more information.\n";
  return exUsage;
}

// ZQNVidT.so or ZQNVidT.dll in the folder of the tool's own executable.
std::string DefaultPlugin() {
  const std::string exe = zqn::platform::ExecutablePath();
  const std::string dir = exe.empty() ? std::string(".") : TextOf(PathOf(exe).parent_path());
  return JoinedPath(dir, std::string("ZQNVidT") + zqn::platform::ModuleFileExtension());
}

// The parameters as the plug-in reads them: 8-bit text in the system code page. False
// with a message when a value cannot be written so.
bool ParametersInCodePage(TOptions* opt, std::string* error) {
  auto fail = [&](const std::string& what, const std::string& value) {
    *error = Format("%s '%s' cannot be written in the system code page (%u), in which the plug-in reads its "
                    "parameters; use only characters that page holds", what, value, zqn::platform::AnsiCodePage());
    return false;
  };
  for (auto& [number, value] : opt->Own) {
    if (!FitsCodePage(value)) return fail(number == 0 ? "the title log's path" : Format("own parameter %d", number), value);
    value = zqn::platform::Utf8ToAnsi(value);
  }
  for (auto& [name, value] : opt->Sys) {
    if (!FitsCodePage(value)) return fail("the value of " + name, value);
    value = zqn::platform::Utf8ToAnsi(value);
  }
  return true;
}

// False with a message when the file cannot be written; a file made to find out goes again.
bool CanWrite(const std::string& what, const std::string& path, std::string* error) {
  std::error_code ec;
  const fs::path p = PathOf(path);
  if (fs::is_directory(p, ec)) return *error = Format("%s %s is a folder; name a file", what, path), false;
  const bool existed = fs::exists(p, ec);
  const bool ok = static_cast<bool>(std::ofstream(p, std::ios::binary | std::ios::app));
  if (!existed) fs::remove(p, ec);
  if (ok) return true;
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  *error = fs::is_directory(folder, ec) ? Format("cannot write %s %s; name a file you may write", what, path)
                                        : Format("cannot write %s %s: the folder %s does not exist", what, path,
                                                 TextOf(folder));
  return false;
}

// Where the replay's results go, checked before anything is sent.
bool CheckDestinations(const TOptions& opt, std::string* error) {
  if (!opt.HtmlFile.empty() && !CanWrite("the page", opt.HtmlFile, error)) return false;
  // The plug-in makes the title log's missing folders itself.
  std::error_code missing;
  const fs::path log = opt.Own.count(0) ? PathOf(opt.Own.at(0)) : fs::path();
  if (!log.empty() && (!log.has_parent_path() || fs::exists(log.parent_path(), missing)) &&
      !CanWrite("the title log", opt.Own.at(0), error))
    return false;
  if (!opt.CompareDir.empty()) {
    std::error_code ec;
    fs::directory_iterator listing(PathOf(opt.CompareDir), ec);
    if (ec || !fs::is_directory(PathOf(opt.CompareDir), ec))
      return *error = Format("cannot read the folder %s to compare with; name the --out folder of an earlier replay",
                             opt.CompareDir), false;
  }
  return true;
}

// The one place that starts the plug-in: load, INITDLL and, given a callback, the client
// interface. Its description goes to `report`.
bool StartPlugin(const TOptions& opt, TPluginSession* plugin, IInterface* callBack, std::ostream& report) {
  if (plugin->Load(opt.Plugin) && plugin->Init()) {
    report << Format("%splug-in %s: \"%s\", version %d\n", callBack ? "qx5host: " : "", opt.Plugin,
                     plugin->Description(), plugin->DLLVersion()) << std::flush;
    if (!callBack || plugin->Connect(callBack, opt.Number)) return true;
  }
  std::cerr << "qx5host: " << plugin->error() << "\n";
  return false;
}

int ShowVersion(const TOptions& opt) {
  std::cout << "qx5host " << kVersion << "\n" << std::flush;
  TPluginSession plugin;
  return StartPlugin(opt, &plugin, nullptr, std::cout) ? exOk : exPlugin;
}

// Says that the filters matched nothing, with what the session holds to filter on.
std::string NothingShown(const TFilter& f, const TSession& s) {
  std::set<std::string> tables;
  std::string from, to;
  for (const TUpdate& u : s.Updates) {
    for (const std::string& t : u.Tables)
      if (!t.empty()) tables.insert(t);
    if (!u.Time.empty() && (from.empty() || u.Time < from)) from = u.Time;
    if (u.Time > to) to = u.Time;
  }
  std::string list;
  for (const std::string& t : tables) list += (list.empty() ? "" : ", ") + t;
  std::string what = "qx5host: the filters show none of the " + Counted(s.Updates.size(), "update");
  if (!from.empty()) what += "; the session runs from " + TillTime(from) + " to " + TillTime(to);
  if (!f.Table.empty()) what += list.empty() ? "; it names no table" : "; its tables are " + list;
  return what + "; widen or drop a filter";
}

int CheckOnly(const TOptions& opt, const TSession& s) {
  size_t shown = 0;
  const size_t findings = CheckSession(opt, s, &shown);
  std::cerr << Format("qx5host: %s checked, %s\n", Counted(shown, "update"), Counted(findings, "finding"));
  if (opt.Filter.Any() && shown == 0) std::cerr << NothingShown(opt.Filter, s) << "\n";
  return findings || s.SomeUnread ? exUndelivered : exOk;
}

std::vector<TOutcome> NewOutcomes(const std::vector<TUpdate>& updates) {
  std::vector<TOutcome> outcomes(updates.size());
  std::map<std::string, int> stems;
  for (size_t i = 0; i < updates.size(); ++i) {
    outcomes[i].Update = &updates[i];
    outcomes[i].Seq = static_cast<unsigned>(i + 1);
    outcomes[i].OutStem = updates[i].Stem;
    if (stems[updates[i].Stem]++ > 0) outcomes[i].OutStem += Format("_%u", outcomes[i].Seq);
  }
  return outcomes;
}

std::string DocumentsColumn(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  if (!c) return "-";
  return std::string("send=") + (c->SendTitle.empty() ? "empty" : o.OutStem + ".send.xml") +
         " itv=" + (c->ItvTitle.empty() ? "empty" : o.OutStem + ".itv.xml");
}

void WriteOutFolder(const TOptions& opt, const std::vector<TOutcome>& outcomes) {
  auto write = [&](const std::string& name, const std::string& bytes) {
    return WriteWholeFile(JoinedPath(opt.OutDir, name), bytes);
  };
  std::vector<TIndexRow> rows;
  bool ok = true;
  for (const TOutcome& o : outcomes) {
    if (!o.Shown) continue;
    rows.push_back({o.Seq, o.Update->Situation, o.Update->Name, StateWord(o.State), DocumentsColumn(o), o.Update->Time});
    if (!opt.FromLogs.empty()) ok = write(o.OutStem + ".update.xml", o.Update->Text) && ok;
    const TTitleCommand* c = o.Command();
    if (!c) continue;
    ok = write(o.OutStem + ".cmd.xml", c->Request) && ok;
    if (!c->SendTitle.empty())
      ok = write(o.OutStem + ".send.xml", opt.Raw ? c->SendTitle : IndentedXml(c->SendTitle)) && ok;
    if (!c->ItvTitle.empty())
      ok = write(o.OutStem + ".itv.xml", opt.Raw ? c->ItvTitle : IndentedXml(c->ItvTitle)) && ok;
  }
  ok = write("index.tsv", IndexText(rows)) && ok;
  if (!ok) std::cerr << "qx5host: cannot write all files into " << opt.OutDir << "\n";
}

// What the run came to, for the totals and the exit status.
struct TRunResult {
  bool Ready = true;
  size_t Fed = 0, Undelivered = 0, UndeliveredShown = 0, Unpaired = 0, Unreadable = 0, Received = 0, Shown = 0;
  bool Differs = false;
};

TRunResult Tally(const std::vector<TOutcome>& outcomes) {
  TRunResult r;
  for (const TOutcome& o : outcomes) {
    r.Fed += o.State != TState::NotFed;
    const bool undelivered = o.State == TState::NotDelivered || o.State == TState::Dropped;
    r.Undelivered += undelivered;
    r.UndeliveredShown += undelivered && o.Shown;
    r.Shown += o.Shown;
    r.Unpaired += o.State == TState::Unpaired;
    r.Unreadable += o.Unreadable();
  }
  return r;
}

bool CompareAndReport(const TOptions& opt, std::vector<TOutcome>* outcomes) {
  const TComparison c = CompareWithFolder(outcomes, opt.CompareDir);
  std::ostream& out = opt.XmlFormat ? std::cerr : std::cout;
  out << "comparison with " << opt.CompareDir << ":\n";
  for (const std::string& l : c.Lines) out << l << "\n";
  for (const std::string* note : {&c.IndexNote, &c.CountNote})
    if (!note->empty()) out << *note << "\n";
  out << std::flush;
  const std::string dayOnly =
      c.SameButDay ? Format(", %u same but for the day's dates, times and ids", static_cast<unsigned>(c.SameButDay)) : "";
  std::cerr << Format("qx5host: compared with %s: %u same%s, %u differ, %u missing%s%s\n", opt.CompareDir,
                      static_cast<unsigned>(c.Same), dayOnly, static_cast<unsigned>(c.Differ),
                      static_cast<unsigned>(c.Missing), c.CountNote.empty() ? "" : "; " + c.CountNote,
                      c.IndexNote.empty() ? "" : "; " + c.IndexNote);
  return c.Any();
}

void WritePage(const TOptions& opt, const TSession& s, const std::vector<TOutcome>& outcomes,
               const TPluginSession& plugin, const TSummary& summary, size_t fed) {
  TPageHeader h;
  h.Title = Format("qx5host replay: %s through \"%s\", version %d", Counted(fed, "update"), plugin.Description(),
                   plugin.DLLVersion());
  h.Source = s.Source;
  h.ComparedWith = opt.CompareDir;
  h.OutDir = opt.OutDir;
  h.Filtered = opt.Filter.Any();
  h.Summary = &summary;
  if (!WriteWholeFile(opt.HtmlFile, HtmlPage(outcomes, h)))
    std::cerr << "qx5host: cannot write the page " << opt.HtmlFile << "\n";
}

void ReportTotals(const TOptions& opt, const TReplayCallBack& callBack, const TReplay& replay, const TRunResult& r,
                  size_t updates, double seconds, const std::string& errorsLog) {
  if (callBack.OpenHostStrings() != 0)
    std::cerr << Format("qx5host: warning: the plug-in did not release %d host strings\n", callBack.OpenHostStrings());
  if (callBack.ForeignReferences() != 0)
    std::cerr << Format("qx5host: warning: the plug-in still holds %d references to the host callback after DONEDLL\n",
                        callBack.ForeignReferences());
  if (gInterrupted)
    std::cerr << Format("qx5host: interrupted: %s of %u fed\n", Counted(r.Fed, "update"), static_cast<unsigned>(updates));
  const long ms = static_cast<long>(seconds * 1000 + 0.5);
  std::cerr << Format("qx5host: %s fed, %s received, %d.%03d s\n", Counted(r.Fed, "update"),
                      Counted(r.Received, "command"), static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (!replay.AllErrors().empty()) {
    std::map<int, int> byCode;
    for (const TErrorLine& e : replay.AllErrors()) byCode[e.Code] += e.Times;
    std::string list;
    for (const auto& [code, n] : byCode) list += (list.empty() ? "" : ", ") + Format("%d (%s)", code, Counted(n, "time"));
    std::cerr << Format("qx5host: the error library recorded %s: %s, in %s\n",
                        Counted(replay.AllErrors().size(), "error"), list, errorsLog);
  }
  if (opt.TestMode && opt.Own.count(0))
    std::cerr << "qx5host: the title logs are " << zqn::platform::AnsiToUtf8(opt.Own.at(0)) << " and its .full_log\n";
}

// The one place that turns what happened into the exit status.
int ExitStatus(const TOptions& opt, const TSession& s, const TRunResult& r) {
  if (gInterrupted) return exInterrupted;
  if (!r.Ready) return exTimeout;
  if (r.Unpaired > 0 && opt.Burst) {
    std::cerr << Format("qx5host: %s not paired with a command for certain (no unique guid); replay without --burst "
                        "to see what became of each\n", Counted(r.Unpaired, "update"));
    if (r.Received < r.Fed) return exUndelivered;
  }
  if (r.Undelivered > 0) {
    std::cerr << (r.UndeliveredShown > 0 ? "qx5host: some updates were not delivered (marked above with the reason)\n"
                                         : Format("qx5host: %s not delivered, none of them shown by the filters; replay "
                                                  "without the filters to see why\n", Counted(r.Undelivered, "update")));
    return exUndelivered;
  }
  if (s.SomeUnread) return exUndelivered;
  if (r.Unreadable > 0) {
    std::cerr << Format("qx5host: %s came that this tool cannot read (said above)\n", Counted(r.Unreadable, "command"));
    return exUnreadable;
  }
  return r.Differs ? exDiffers : exOk;
}

// Feeds the updates and waits for the commands; false when a wait ran out.
bool Feed(const TOptions& opt, TReplay* replay, std::vector<TOutcome>* outcomes) {
  std::signal(SIGINT, OnInterrupt);
  if (opt.XmlFormat) std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Replay>\n";
  const bool ready = opt.Burst ? replay->Burst(outcomes) : replay->OneByOne(outcomes);
  if (opt.XmlFormat) std::cout << "</Replay>\n" << std::flush;
  if (!ready) {
    std::ostringstream limit;
    limit << opt.TimeoutSeconds;
    std::cerr << Format("qx5host: timed out after %s s waiting for the plug-in to deliver its queue "
                        "(BeforeDestroy kept answering false); give it longer with --timeout\n", limit.str());
  }
  return ready;
}

int ReplaySession(TOptions& opt, const TSession& s) {
  std::string error;
  if (!CheckDestinations(opt, &error) || !ParametersInCodePage(&opt, &error)) return UsageError(error);
  TRunFolder folder;
  if (!folder.Prepare(&opt, &error)) return UsageError(error);
  if (!opt.OutDir.empty() && !CanWrite("the index of the output folder", JoinedPath(opt.OutDir, "index.tsv"), &error))
    return UsageError(error);

  TReplayCallBack callBack(opt.Sys, opt.Own);
  TPluginSession plugin;
  if (!StartPlugin(opt, &plugin, &callBack, std::cerr)) return exPlugin;
  std::vector<TOutcome> outcomes = NewOutcomes(s.Updates);
  TErrorLogReader errorLog(folder.ErrorDir());
  TTextTail titleLog(opt.Own.count(0) ? zqn::platform::AnsiToUtf8(opt.Own.at(0)) : std::string());
  TReplay replay(opt, &plugin, &callBack, folder.ErrorDir().empty() ? nullptr : &errorLog,
                 opt.Own.count(0) ? &titleLog : nullptr);
  const double started = zqn::platform::UnixNow();
  const bool ready = Feed(opt, &replay, &outcomes);
  plugin.Close();
  std::signal(SIGINT, SIG_DFL);
  const double seconds = zqn::platform::UnixNow() - started;
  // What was never fed has no documents; the filters still choose whether it is shown.
  for (TOutcome& o : outcomes)
    if (o.State == TState::NotFed) o.Shown = Shows(opt.Filter, o);
  TRunResult r = Tally(outcomes);
  r.Ready = ready;
  r.Received = replay.CommandsReceived();

  if (!opt.OutDir.empty()) WriteOutFolder(opt, outcomes);
  if (!opt.CompareDir.empty()) r.Differs = CompareAndReport(opt, &outcomes);
  const TSummary summary = Summarise(outcomes);
  if (opt.Summary) (opt.XmlFormat ? std::cerr : std::cout) << SummaryText(summary) << std::flush;
  if (!opt.HtmlFile.empty()) WritePage(opt, s, outcomes, plugin, summary, r.Fed);
  ReportTotals(opt, callBack, replay, r, s.Updates.size(), seconds, errorLog.Path());
  if (opt.Filter.Any() && r.Shown == 0) std::cerr << NothingShown(opt.Filter, s) << "\n";
  return ExitStatus(opt, s, r);
}

int Run(const std::vector<std::string>& args) {
  TOptions opt;
  std::string error;
  if (!ParseOptions(args, &opt, &error)) return UsageError(error);
  if (opt.Help) {
    std::cout << kUsage;
    return exOk;
  }
  if (opt.Plugin.empty()) opt.Plugin = DefaultPlugin();
  xmlInitParser();
  if (opt.Version) return ShowVersion(opt);

  TSession session;
  if (!ReadSession(opt, &session, &error) || !ResolveTimeBounds(&opt.Filter, session.Updates, &error))
    return UsageError(error);
  if (opt.Check) return CheckOnly(opt, session);
  size_t shown = 0;
  CheckSession(opt, session, &shown);
  return ReplaySession(opt, session);
}

}  // namespace
}  // namespace qx5host

int main(int argc, char** argv) {
  zqn::platform::UseUtf8Output();
  try {
    return qx5host::Run(zqn::platform::CommandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "qx5host: " << e.what() << "\n";
    return 1;
  }
}
