// Running the tool: the one place that starts the plug-in, feeds it and reports.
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

#include "cli/Run.h"

#include "cli/Destinations.h"
#include "cli/RunResult.h"
#include "compare/Compare.h"
#include "summary/Filters.h"
#include "page/HtmlPage.h"
#include "cli/Options.h"
#include "compare/OutFolder.h"
#include "common/Paths.h"
#include "replay/PluginSession.h"
#include "replay/Replay.h"
#include "replay/RunFolder.h"
#include "updates/Session.h"
#include "summary/Summary.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

namespace fs = std::filesystem;
using zqn::Format;

namespace qx5host {

namespace {

// The tool ships with the plug-in and carries its version, as its version resource does.
const char kVersion[] = QX5HOST_VERSION;

// A signal handler may do very little, so this one just sets the flag, which ReportTotals reads
// later. It has C linkage because std::signal takes a C-style handler.
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// Returns the exit status so that callers can end with it directly. Run and ReplaySession also use
// it for a session or destination that cannot be used.
int UsageError(const std::string& message) {
  std::cerr << "qx5host: " << message << "\nTry 'qx5host --help' for more information.\n";
  return exUsage;
}

// ZQNVidT.so or ZQNVidT.dll in the folder of the tool's own executable.
std::string DefaultPlugin() {
  // When the platform cannot tell the path, the current folder is used instead.
  const std::string exe = zqn::platform::ExecutablePath();
  const std::string dir = exe.empty() ? std::string(".") : TextOf(PathOf(exe).parent_path());
  return JoinedPath(dir, std::string("ZQNVidT") + zqn::platform::ModuleFileExtension());
}

// The one place that starts the plug-in: load, INITDLL and, given a callback, the client
// interface. Its description goes to `report`.
bool StartPlugin(const TOptions& opt, TPluginSession* plugin, IInterface* callBack, std::ostream& report) {
  // The calls depend on this order, and the first that fails drops through to the single error
  // message below. The prefix is printed with a callback, when the line goes to the error stream
  // among other messages; --version prints it plain.
  if (plugin->Load(opt.Plugin) && plugin->Init()) {
    report << Format("%splug-in %s: \"%s\", version %d\n", callBack ? "qx5host: " : "", opt.Plugin,
                     plugin->Description(), plugin->DLLVersion()) << std::flush;
    // Without a callback the work ends here, which is all --version needs.
    if (!callBack || plugin->Connect(callBack, opt.Number)) return true;
  }
  std::cerr << "qx5host: " << plugin->error() << "\n";
  return false;
}

// The tool's own version is flushed before the plug-in is touched, so it appears even when loading
// fails and the status becomes exPlugin.
int ShowVersion(const TOptions& opt) {
  std::cout << "qx5host " << kVersion << "\n" << std::flush;
  TPluginSession plugin;
  return StartPlugin(opt, &plugin, nullptr, std::cout) ? exOk : exPlugin;
}

// Says that the filters matched nothing, with what the session holds to filter on.
std::string NothingShown(const TFilter& f, const TSession& s) {
  // The set sorts the names and drops repeats, since many updates can name the same table.
  std::set<std::string> tables;
  std::string from, to;
  for (const TUpdate& u : s.Updates) {
    for (const std::string& t : u.Tables)
      if (!t.empty()) tables.insert(t);
    // Times are compared as text. An empty one must be skipped here, or it would become the
    // smallest; the line for the upper end needs no such test, because an empty text is never
    // greater.
    if (!u.Time.empty() && (from.empty() || u.Time < from)) from = u.Time;
    if (u.Time > to) to = u.Time;
  }
  std::string list;
  for (const std::string& t : tables) list += (list.empty() ? "" : ", ") + t;
  std::string what = "qx5host: the filters show none of the " + Counted(s.Updates.size(), "update");
  if (!from.empty()) what += "; the session runs from " + TillTime(from) + " to " + TillTime(to);
  // The tables are listed just when --table was among the filters, as they would not help with the
  // others.
  if (!f.Table.empty()) what += list.empty() ? "; it names no table" : "; its tables are " + list;
  return what + "; widen or drop a filter";
}

int CheckOnly(const TOptions& opt, const TSession& s) {
  size_t shown = 0;
  // Returns the number of findings and counts in shown the updates the filters let through.
  const size_t findings = CheckSession(opt, s, &shown);
  std::cerr << Format("qx5host: %s checked, %s\n", Counted(shown, "update"), Counted(findings, "finding"));
  if (opt.Filter.Any() && shown == 0) std::cerr << NothingShown(opt.Filter, s) << "\n";
  // The condition is the whole "findings or SomeUnread", so an unread update gives exUndelivered
  // even with no finding.
  return findings || s.SomeUnread ? exUndelivered : exOk;
}


bool CompareAndReport(const TOptions& opt, std::vector<TOutcome>* outcomes) {
  const TComparison c = CompareWithFolder(outcomes, opt.CompareDir);
  // In XML mode standard output carries the <Replay> document, and plain lines there would spoil
  // it.
  std::ostream& out = opt.XmlFormat ? std::cerr : std::cout;
  out << "comparison with " << opt.CompareDir << ":\n";
  for (const std::string& l : c.Lines) out << l << "\n";
  for (const std::string* note : {&c.IndexNote, &c.CountNote})
    if (!note->empty()) out << *note << "\n";
  out << std::flush;
  // Stays empty when no document differs in this way, so the totals line leaves the phrase out.
  const std::string dayOnly =
      c.SameButDay ? Format(", %u same but for the day's dates, times and ids", static_cast<unsigned>(c.SameButDay)) : "";
  std::cerr << Format("qx5host: compared with %s: %u same%s, %u differ, %u missing%s%s\n", opt.CompareDir,
                      static_cast<unsigned>(c.Same), dayOnly, static_cast<unsigned>(c.Differ),
                      static_cast<unsigned>(c.Missing), c.CountNote.empty() ? "" : "; " + c.CountNote,
                      c.IndexNote.empty() ? "" : "; " + c.IndexNote);
  // Becomes Differs in the run's result, from which ExitStatus works.
  return c.Any();
}

// Called after the plug-in is closed, so Description and DLLVersion must still answer then. A page
// that cannot be written is reported, but does not change the exit status.
void WritePage(const TOptions& opt, const TSession& s, const std::vector<TOutcome>& outcomes,
               const TPluginSession& plugin, const TSummary& summary, size_t fed) {
  TPageHeader h;
  h.Title = Format("qx5host replay: %s through \"%s\", version %d", Counted(fed, "update"), plugin.Description(),
                   plugin.DLLVersion());
  h.Source = s.Source;
  h.ComparedWith = opt.CompareDir;
  h.OutDir = opt.OutDir;
  h.Filtered = opt.Filter.Any();
  // The header keeps a pointer, not a copy; the caller's summary outlives the call to HtmlPage
  // below.
  h.Summary = &summary;
  if (!WriteWholeFile(opt.HtmlFile, HtmlPage(outcomes, h)))
    std::cerr << "qx5host: cannot write the page " << opt.HtmlFile << "\n";
}

// Must come after plugin.Close(), because strings and references still open before DONEDLL would
// be no sign of a leak.
void ReportTotals(const TOptions& opt, const TReplayCallBack& callBack, const TReplay& replay, const TRunResult& r,
                  size_t updates, double seconds, const std::string& errorsLog) {
  if (callBack.OpenHostStrings() != 0)
    std::cerr << Format("qx5host: warning: the plug-in did not release %d host strings\n", callBack.OpenHostStrings());
  if (callBack.ForeignReferences() != 0)
    std::cerr << Format("qx5host: warning: the plug-in still holds %d references to the host callback after DONEDLL\n",
                        callBack.ForeignReferences());
  if (gInterrupted)
    std::cerr << Format("qx5host: interrupted: %s of %u fed\n", Counted(r.Fed, "update"), static_cast<unsigned>(updates));
  // Rounds to whole milliseconds, then prints seconds and a three-digit rest: 1.2346 becomes 1235
  // and shows as 1.235 s.
  const long ms = static_cast<long>(seconds * 1000 + 0.5);
  std::cerr << Format("qx5host: %s fed, %s received, %d.%03d s\n", Counted(r.Fed, "update"),
                      Counted(r.Received, "command"), static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (!replay.AllErrors().empty()) {
    // Adds up the repeats by code, in code order. Two entries of code 5 with Times 2 and 1 total 3
    // for that code, while the number of errors before the list stays 2.
    std::map<int, int> byCode;
    for (const TErrorLine& e : replay.AllErrors()) byCode[e.Code] += e.Times;
    std::string list;
    for (const auto& [code, n] : byCode) list += (list.empty() ? "" : ", ") + Format("%d (%s)", code, Counted(n, "time"));
    std::cerr << Format("qx5host: the error library recorded %s: %s, in %s\n",
                        Counted(replay.AllErrors().size(), "error"), list, errorsLog);
  }
  // The path was put into the system code page for the plug-in and is turned back for the console
  // message.
  if (opt.TestMode && opt.Own.count(0))
    std::cerr << "qx5host: the title logs are " << zqn::platform::AnsiToUtf8(opt.Own.at(0)) << " and its .full_log\n";
}

// Feeds the updates and waits for the commands; false when a wait ran out.
bool Feed(const TOptions& opt, TReplay* replay, std::vector<TOutcome>* outcomes) {
  // Installed just before feeding, so an interrupt while the plug-in loads still ends the tool at
  // once. ReplaySession restores the default after closing the plug-in.
  std::signal(SIGINT, OnInterrupt);
  if (opt.XmlFormat) std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Replay>\n";
  const bool ready = opt.Burst ? replay->Burst(outcomes) : replay->OneByOne(outcomes);
  // Written after a timeout too, so the root element is closed in either case.
  if (opt.XmlFormat) std::cout << "</Replay>\n" << std::flush;
  if (!ready) {
    std::ostringstream limit;
    // A stream prints the limit without trailing zeros, 60 as 60 and 1.5 as 1.5.
    limit << opt.TimeoutSeconds;
    std::cerr << Format("qx5host: timed out after %s s waiting for the plug-in to deliver its queue "
                        "(BeforeDestroy kept answering false); give it longer with --timeout\n", limit.str());
  }
  return ready;
}

// Takes the options by plain reference because the preparation below changes them. Whatever can be
// refused is checked before the plug-in starts.
int ReplaySession(TOptions& opt, const TSession& s) {
  std::string error;
  // The order matters: the destinations are checked with UTF-8 paths, and the second call then
  // converts them for the plug-in.
  if (!CheckDestinations(opt, &error) || !ParametersInCodePage(&opt, &error)) return UsageError(error);
  TRunFolder folder;
  if (!folder.Prepare(&opt, &error)) return UsageError(error);
  // CanWrite fails when the folder is missing, so the output folder has to exist by now.
  if (!opt.OutDir.empty() && !CanWrite("the index of the output folder", JoinedPath(opt.OutDir, "index.tsv"), &error))
    return UsageError(error);

  // Declared before the plug-in session, so it is destroyed after it and the pointer handed to the
  // plug-in stays good for the session's whole life.
  TReplayCallBack callBack(opt.Sys, opt.Own);
  TPluginSession plugin;
  if (!StartPlugin(opt, &plugin, &callBack, std::cerr)) return exPlugin;
  std::vector<TOutcome> outcomes = NewOutcomes(s.Updates);
  TErrorLogReader errorLog(folder.ErrorDir());
  TTextTail titleLog(opt.Own.count(0) ? zqn::platform::AnsiToUtf8(opt.Own.at(0)) : std::string());
  // The reader and the tail are passed as null when there is no error folder or no title log, and
  // both outlive the replay that points to them.
  TReplay replay(opt, &plugin, &callBack, folder.ErrorDir().empty() ? nullptr : &errorLog,
                 opt.Own.count(0) ? &titleLog : nullptr);
  const double started = zqn::platform::UnixNow();
  const bool ready = Feed(opt, &replay, &outcomes);
  // Closed before the results are tallied and reported, and while the interrupt handler is still
  // in place. The measured seconds include this step.
  plugin.Close();
  std::signal(SIGINT, SIG_DFL);
  const double seconds = zqn::platform::UnixNow() - started;
  // What was never fed has no documents; the filters still choose whether it is shown.
  for (TOutcome& o : outcomes)
    if (o.State == TState::NotFed) o.Shown = Shows(opt.Filter, o);
  // Needs the Shown marks set just above. Readiness and the number of commands are not in the
  // outcomes and are filled in afterwards.
  TRunResult r = Tally(outcomes);
  r.Ready = ready;
  r.Received = replay.CommandsReceived();

  if (!opt.OutDir.empty()) WriteOutFolder(opt.OutDir, !opt.FromLogs.empty(), opt.Raw, outcomes);
  if (!opt.CompareDir.empty()) r.Differs = CompareAndReport(opt, &outcomes);
  // Made even without --summary, since the page takes it as well.
  const TSummary summary = Summarise(outcomes);
  if (opt.Summary) (opt.XmlFormat ? std::cerr : std::cout) << SummaryText(summary) << std::flush;
  if (!opt.HtmlFile.empty()) WritePage(opt, s, outcomes, plugin, summary, r.Fed);
  ReportTotals(opt, callBack, replay, r, s.Updates.size(), seconds, errorLog.Path());
  if (opt.Filter.Any() && r.Shown == 0) std::cerr << NothingShown(opt.Filter, s) << "\n";
  return ExitStatus(opt, s, r);
}

}  // namespace

// Help is answered before anything is loaded. --version waits for the default plug-in path,
// because it starts the plug-in to ask for its version.
int Run(const std::vector<std::string>& args) {
  TOptions opt;
  std::string error;
  if (!ParseOptions(args, &opt, &error)) return UsageError(error);
  if (opt.Help) {
    std::cout << Usage();
    return exOk;
  }
  if (opt.Plugin.empty()) opt.Plugin = DefaultPlugin();
  // libxml2 wants its global state set up once, from the main thread, before other threads may
  // parse.
  xmlInitParser();
  if (opt.Version) return ShowVersion(opt);

  TSession session;
  // Bounds given as a time alone need the session's own times, so they are resolved after reading
  // and before any filter is applied.
  if (!ReadSession(opt, &session, &error) || !ResolveTimeBounds(&opt.Filter, session.Updates, &error))
    return UsageError(error);
  if (opt.Check) return CheckOnly(opt, session);
  size_t shown = 0;
  // Here the findings are just reported: the count is dropped, and the replay goes ahead whatever
  // was found.
  CheckSession(opt, session, &shown);
  return ReplaySession(opt, session);
}

}  // namespace qx5host
