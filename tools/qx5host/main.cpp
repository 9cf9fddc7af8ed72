// qx5host: a substitute host that replays recorded customer-display updates through the
// plug-in, exactly as the till does, and reports what the plug-in sent back for each.
#include <libxml/parser.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Compare.h"
#include "HtmlPage.h"
#include "Options.h"
#include "OutFolder.h"
#include "Paths.h"
#include "PluginSession.h"
#include "Replay.h"
#include "Text.h"
#include "LoggedUpdates.h"
#include "Updates.h"
#include "XmlDocs.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

namespace fs = std::filesystem;
using zqn::Format;

namespace qx5host {
namespace {

const char kVersion[] = "2.0";

// The value becomes the status of the process, so scripts can tell the cases apart. 130 follows
// the shell convention of 128 plus the signal number, 2 for SIGINT.
enum TExitCode {
  exOk = 0,
  exUsage = 2,
  exPlugin = 3,
  exTimeout = 4,
  exUndelivered = 5,
  exDiffers = 6,
  exInterrupted = 130
};

// Sets a flag and nothing more, since little else is permitted inside a signal handler. Run reads
// the flag once the session is closed, to report the interruption and choose the exit code.
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

int UsageError(const std::string& message) {
  std::cerr << "qx5host: " << message << "\nTry 'qx5host --help' for more information.\n";
  return exUsage;
}

// ZQNVidT.so or ZQNVidT.dll in the folder of the tool's own executable.
std::string DefaultPlugin() {
  // When the executable's path is not known, the current folder stands in for its folder.
  const std::string exe = zqn::platform::ExecutablePath();
  const std::string dir = exe.empty() ? std::string(".") : TextOf(PathOf(exe).parent_path());
  return JoinedPath(dir, std::string("ZQNVidT") + zqn::platform::ModuleFileExtension());
}

// A new folder of this run for what the plug-in and the error library write when no
// output folder is named.
std::string NewRunFolder() {
  const zqn::platform::TLocalTime t = zqn::platform::Now();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  // The time in the name goes down to the second only, so n separates runs started within the same
  // second. create_directory returns false for a folder that already exists, which moves on to the
  // next n; the result is therefore always a folder this run made. After 1000 failed tries the
  // text is empty, and callers must test for that.
  for (int n = 0; n < 1000; ++n) {
    const fs::path p = base / Format("qx5host-%.4d%.2d%.2d-%.2d%.2d%.2d-%d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                                     t.Second, n);
    if (fs::create_directory(p, ec)) return TextOf(p);
  }
  return std::string();
}

// True when the text survives the way to the plug-in, which reads its parameters as 8-bit
// text in the system code page (on Windows 1252 holds no Cyrillic, say).
bool FitsCodePage(const std::string& utf8) {
  // Converts there and back: a character the code page lacks comes back as something else, so the
  // comparison fails.
  return zqn::platform::AnsiToUtf8(zqn::platform::Utf8ToAnsi(utf8)) == utf8;
}

// The parameters as the plug-in reads them: 8-bit text in the system code page. False
// with a message when a value cannot be written so.
bool ParametersInCodePage(TOptions* opt, std::string* error) {
  // Fills in the message and returns false, so that a caller can report and leave in one
  // statement.
  auto fail = [&](const std::string& what, const std::string& value) {
    *error = Format("%s '%s' cannot be written in the system code page (%u), in which the plug-in reads its "
                    "parameters; use only characters that page holds", what, value, zqn::platform::AnsiCodePage());
    return false;
  };
  // Values are converted in place, from UTF-8 to code page bytes. The function must therefore run
  // once only on the same options, and whoever prints a value afterwards has to convert it back.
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

// Text for the index: "-" when no command came back. With the stem "a", a filled SendTitle and an
// empty ItvTitle it reads "send=a.send.xml itv=empty".
std::string DocumentsColumn(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  if (!c) return "-";
  return std::string("send=") + (c->SendTitle.empty() ? "empty" : o.OutStem + ".send.xml") +
         " itv=" + (c->ItvTitle.empty() ? "empty" : o.OutStem + ".itv.xml");
}

// Writes the documents of each outcome and then index.tsv, which has a row for every outcome, even
// one without a command. False when at least one file could not be written.
bool WriteOutFolder(const TOptions& opt, const std::vector<TOutcome>& outcomes) {
  auto write = [&](const std::string& name, const std::string& bytes) {
    return WriteWholeFile(JoinedPath(opt.OutDir, name), bytes);
  };
  std::vector<TIndexRow> rows;
  bool ok = true;
  for (const TOutcome& o : outcomes) {
    rows.push_back({o.Seq, o.Update->Situation, o.Update->Name, StateWord(o.State), DocumentsColumn(o)});
    // Updates taken from a title log have their text saved next to the results; those read from
    // files are not copied.
    if (!opt.FromLog.empty()) ok = write(o.OutStem + ".update.xml", o.Update->Text) && ok;
    const TTitleCommand* c = o.Command();
    if (!c) continue;
    // The write stands to the left of && on purpose: with ok first, one failure would
    // short-circuit and skip all the later files.
    ok = write(o.OutStem + ".cmd.xml", c->Request) && ok;
    if (!c->SendTitle.empty())
      ok = write(o.OutStem + ".send.xml", opt.Raw ? c->SendTitle : IndentedXml(c->SendTitle)) && ok;
    if (!c->ItvTitle.empty())
      ok = write(o.OutStem + ".itv.xml", opt.Raw ? c->ItvTitle : IndentedXml(c->ItvTitle)) && ok;
  }
  ok = write("index.tsv", IndexText(rows)) && ok;
  if (!ok) std::cerr << "qx5host: cannot write all files into " << opt.OutDir << "\n";
  return ok;
}

// Runs in stages: options, reading and checking the updates, preparing folders and parameters,
// replay, reports, exit code. Whatever the plug-in depends on is set up before it is loaded, and
// the reports wait until it is closed.
int Run(const std::vector<std::string>& args) {
  TOptions opt;
  std::string error;
  if (!ParseOptions(args, &opt, &error)) return UsageError(error);
  if (opt.Help) {
    std::cout << kUsage;
    return exOk;
  }
  if (opt.Plugin.empty()) opt.Plugin = DefaultPlugin();
  // libxml2 wants its global state set up once, before several threads may use the parser.
  xmlInitParser();

  if (opt.Version) {
    // Flushed at once, so the tool's own version appears even when loading the plug-in then fails.
    std::cout << "qx5host " << kVersion << "\n" << std::flush;
    TPluginSession plugin;
    // Init is tried only after a successful Load; error() then describes whichever of the two
    // failed.
    if (!plugin.Load(opt.Plugin) || !plugin.Init()) {
      std::cerr << "qx5host: " << plugin.error() << "\n";
      return exPlugin;
    }
    std::cout << Format("plug-in %s: \"%s\", version %d\n", opt.Plugin, plugin.Description(), plugin.DLLVersion());
    return exOk;
  }

  // The updates, from the title log or from the files and folders named.
  bool someUnread = false;
  std::vector<TUpdate> updates;
  if (!opt.FromLog.empty()) {
    std::vector<std::string> warnings;
    if (!ReadUpdatesFromTitleLog(opt.FromLog, &updates, &warnings, &error)) return UsageError(error);
    for (const std::string& w : warnings) std::cerr << "qx5host: warning: " << w << "\n";
  } else {
    std::vector<std::string> listErrors, nothingFound;
    const std::vector<std::string> files = CollectUpdateFiles(opt.Inputs, &listErrors, &nothingFound);
    // An input that yields nothing ends the run before anything is sent, and only the first such
    // message is shown.
    if (!nothingFound.empty()) return UsageError(nothingFound.front());
    for (const std::string& e : listErrors) std::cerr << "qx5host: " << e << "\n";
    someUnread = !listErrors.empty();
    for (const std::string& path : files) {
      TUpdate u;
      if (ReadUpdate(path, &u, &error)) {
        updates.push_back(std::move(u));
      } else {
        std::cerr << "qx5host: " << error << "; nothing is sent for it\n";
        // An unreadable file does not stop the others from being replayed, but it is remembered
        // and turns an otherwise good run into exUndelivered.
        someUnread = true;
      }
    }
  }

  size_t findings = 0;
  for (size_t i = 0; i < updates.size(); ++i) {
    // Each update is checked together with the one before it; the first has no predecessor and
    // gets null.
    for (const std::string& f : CheckUpdate(updates[i], i > 0 ? &updates[i - 1] : nullptr)) {
      ++findings;
      // With Check the findings are the result and go to standard output. In a replay they are
      // only warnings, and the update is still sent.
      if (opt.Check) {
        std::cout << updates[i].Name << ": " << f << "\n";
      } else {
        std::cerr << "qx5host: warning: " << updates[i].Name << ": " << f << "; it is sent as it is\n";
      }
    }
  }
  // Leaves before any folder is made or the plug-in loaded, so checking works without either.
  if (opt.Check) {
    std::cerr << Format("qx5host: %s checked, %s\n", Counted(updates.size(), "update"), Counted(findings, "finding"));
    return findings || someUnread ? exUndelivered : exOk;
  }

  // Done before the output folder is touched, so a value that cannot be converted leaves that
  // folder as it was. From here on opt.Own and opt.Sys hold code page bytes.
  if (!ParametersInCodePage(&opt, &error)) return UsageError(error);

  // The run's folder: the output folder, else a new one under the temporary folder.
  std::string runDir;
  if (!opt.OutDir.empty()) {
    if (!PrepareOutFolder(opt.OutDir, opt.Force, &error)) return UsageError(error);
    runDir = opt.OutDir;
  } else {
    runDir = NewRunFolder();
  }
  // What cannot be kept in the run's folder by its name goes into a folder of its own under
  // the temporary folder, made when first needed.
  std::string spareDir;
  // Returns the same folder on every call once it exists. The result is empty when the folder
  // could not be made, and the next call tries again.
  auto spare = [&] {
    if (spareDir.empty()) spareDir = NewRunFolder();
    return spareDir;
  };
  // A folder of our own that stayed empty is not left behind, however the run ends (the
  // plug-in and the callback, declared later, are gone by then).
  struct TDropEmptyFolders {
    // Left empty when the user named the output folder, so that one is never removed, even if it
    // stays empty.
    std::string run;
    // A reference, because spareDir is still empty here and may be filled in later.
    const std::string& spare;
    ~TDropEmptyFolders() {
      for (const std::string* own : {static_cast<const std::string*>(&run), &spare}) {
        std::error_code ec;
        // The error code overload makes is_empty answer false on failure, so a folder that cannot
        // be examined is kept, and nothing is thrown from the destructor.
        if (!own->empty() && fs::is_empty(PathOf(*own), ec)) fs::remove(PathOf(*own), ec);
      }
    }
  } dropEmpty{opt.OutDir.empty() ? runDir : std::string(), spareDir};
  std::string errorDir;
  // A folder already set in the environment wins, and the error log is then read from there.
  // Otherwise the run's folder is put into the environment before the plug-in is loaded.
  if (!zqn::platform::GetEnvironmentValue("FAULTS32_LOG_DIR", &errorDir) || errorDir.empty()) {
    errorDir = runDir;
    if (!errorDir.empty()) zqn::platform::SetEnvironmentValue("FAULTS32_LOG_DIR", errorDir);
  }
  // Own parameter 0 is the title log's path; one given by the user is left alone.
  if (opt.TestMode && !opt.Own.count(0) && !runDir.empty()) {
    std::string log = JoinedPath(runDir, "title.log");
    // The run's folder may have a name the code page cannot hold. The call to spare() then fills
    // spareDir, which the second half of the line uses. The path is converted separately, since
    // ParametersInCodePage has already run.
    if (!FitsCodePage(log) && !spare().empty()) log = JoinedPath(spareDir, "title.log");
    opt.Own[0] = zqn::platform::Utf8ToAnsi(log);
  }

  // Declared before the plug-in session, so it is destroyed after it: the session is handed a
  // pointer to this object in Connect.
  TReplayCallBack callBack(opt.Sys, opt.Own);
  TPluginSession plugin;
  if (!plugin.Load(opt.Plugin) || !plugin.Init()) {
    std::cerr << "qx5host: " << plugin.error() << "\n";
    return exPlugin;
  }
  std::cerr << Format("qx5host: plug-in %s: \"%s\", version %d\n", opt.Plugin, plugin.Description(), plugin.DLLVersion());
  if (!plugin.Connect(&callBack, opt.Number)) {
    std::cerr << "qx5host: " << plugin.error() << "\n";
    return exPlugin;
  }

  // Given its full size at once. The outcomes point into updates, which must not grow or be
  // reordered from here on.
  std::vector<TOutcome> outcomes(updates.size());
  std::map<std::string, int> stems;
  for (size_t i = 0; i < updates.size(); ++i) {
    outcomes[i].Update = &updates[i];
    outcomes[i].Seq = static_cast<unsigned>(i + 1);
    outcomes[i].OutStem = updates[i].Stem;
    // Output files are named by stem, so a repeated one gets its sequence number: stems a, b, a
    // become a, b, a_3.
    if (stems[updates[i].Stem]++ > 0) outcomes[i].OutStem += Format("_%u", outcomes[i].Seq);
  }
  // The handler is in place only from here until the plug-in is closed; outside that span Ctrl+C
  // has its default effect.
  std::signal(SIGINT, OnInterrupt);
  TErrorLogReader errorLog(errorDir);
  TReplay replay(opt, &plugin, &callBack, errorDir.empty() ? nullptr : &errorLog);
  const double started = zqn::platform::UnixNow();
  if (opt.XmlFormat) std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Replay>\n";
  const bool ready = opt.Burst ? replay.Burst(&outcomes) : replay.OneByOne(&outcomes);
  if (opt.XmlFormat) std::cout << "</Replay>\n" << std::flush;
  if (!ready) {
    std::ostringstream limit;
    // A stream prints the limit without trailing zeros, 30 or 2.5, where %f would give 30.000000.
    limit << opt.TimeoutSeconds;
    std::cerr << Format("qx5host: timed out after %s s waiting for the plug-in to deliver its queue "
                        "(BeforeDestroy kept answering false); give it longer with --timeout\n", limit.str());
  }
  // Must come before the callback's counts are reported below, since they tell what the plug-in
  // still holds after its shutdown. The measured time includes it.
  plugin.Close();
  std::signal(SIGINT, SIG_DFL);
  const double seconds = zqn::platform::UnixNow() - started;

  size_t fed = 0, undelivered = 0, unpaired = 0;
  for (const TOutcome& o : outcomes) {
    fed += o.State != TState::NotFed;
    undelivered += o.State == TState::NotDelivered || o.State == TState::Dropped;
    unpaired += o.State == TState::Unpaired;
  }
  if (!opt.OutDir.empty()) WriteOutFolder(opt, outcomes);
  if (!opt.HtmlFile.empty()) {
    const std::string heading =
        Format("qx5host replay: %s through \"%s\", version %d", Counted(fed, "update"), plugin.Description(),
               plugin.DLLVersion());
    if (!WriteWholeFile(opt.HtmlFile, HtmlPage(outcomes, heading)))
      std::cerr << "qx5host: cannot write the page " << opt.HtmlFile << "\n";
  }
  bool differs = false;
  if (!opt.CompareDir.empty()) {
    const TComparison c = CompareWithFolder(outcomes, opt.CompareDir);
    // In XML format standard output holds the XML document, so the comparison goes to standard
    // error to keep it well-formed.
    std::ostream& out = opt.XmlFormat ? std::cerr : std::cout;
    out << "comparison with " << opt.CompareDir << ":\n";
    for (const std::string& l : c.Lines) out << l << "\n";
    out << std::flush;
    std::cerr << Format("qx5host: compared with %s: %u same, %u differ, %u missing\n", opt.CompareDir,
                        static_cast<unsigned>(c.Same), static_cast<unsigned>(c.Differ), static_cast<unsigned>(c.Missing));
    differs = c.Differ + c.Missing > 0;
  }

  if (callBack.OpenHostStrings() != 0)
    std::cerr << Format("qx5host: warning: the plug-in did not release %d host strings\n", callBack.OpenHostStrings());
  if (callBack.ForeignReferences() != 0)
    std::cerr << Format("qx5host: warning: the plug-in still holds %d references to the host callback after DONEDLL\n",
                        callBack.ForeignReferences());
  if (gInterrupted)
    std::cerr << Format("qx5host: interrupted: %s of %u fed\n", Counted(fed, "update"), static_cast<unsigned>(updates.size()));
  // Rounds to whole milliseconds: 1.2346 s gives 1235, printed as 1.235.
  const long ms = static_cast<long>(seconds * 1000 + 0.5);
  std::cerr << Format("qx5host: %s fed, %s received, %d.%03d s\n", Counted(fed, "update"),
                      Counted(replay.CommandsReceived(), "command"), static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (!replay.AllErrors().empty()) {
    std::map<int, int> byCode;
    // Adds up the repetitions by code: entries for code 7 with Times 2 and 3 are listed once, with
    // 5. The map puts the codes in ascending order.
    for (const TErrorLine& e : replay.AllErrors()) byCode[e.Code] += e.Times;
    std::string list;
    for (const auto& [code, n] : byCode) list += (list.empty() ? "" : ", ") + Format("%d (%s)", code, Counted(n, "time"));
    std::cerr << Format("qx5host: the error library recorded %s: %s, in %s\n",
                        Counted(replay.AllErrors().size(), "error"), list, errorLog.Path());
  }
  // The path is held in the code page by now and is turned back into UTF-8 for the message.
  if (opt.TestMode && opt.Own.count(0))
    std::cerr << "qx5host: the title logs are " << zqn::platform::AnsiToUtf8(opt.Own.at(0)) << " and its .full_log\n";

  // The order of these tests sets which code wins when several apply: interruption, timeout,
  // undelivered or unread updates, then differences.
  if (gInterrupted) return exInterrupted;
  if (!ready) return exTimeout;
  if (unpaired > 0 && opt.Burst) {
    std::cerr << Format("qx5host: %s not paired with a command for certain (no unique guid); replay without --burst "
                        "to see what became of each\n", Counted(unpaired, "update"));
    // Being unpaired is not a failure in itself. With 5 updates fed and 5 commands received the
    // later tests decide; with 4 received at least one update went unanswered.
    if (replay.CommandsReceived() < fed) return exUndelivered;
  }
  if (undelivered > 0) {
    std::cerr << "qx5host: some updates were not delivered (marked above with the reason)\n";
    return exUndelivered;
  }
  if (someUnread) return exUndelivered;
  if (differs) return exDiffers;
  return exOk;
}

}  // namespace
}  // namespace qx5host

int main(int argc, char** argv) {
  // Comes first, so that every message, including the one in the handler below, is written as
  // UTF-8.
  zqn::platform::UseUtf8Output();
  try {
    return qx5host::Run(zqn::platform::CommandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    // An exception ends with status 1, which none of the TExitCode values uses.
    std::cerr << "qx5host: " << e.what() << "\n";
    return 1;
  }
}
