// qx5host: a substitute host that replays recorded customer-display updates through the
// plug-in, exactly as the till does, and reports what the plug-in sent back for each.
#include <libxml/parser.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Checks.h"
#include "Compare.h"
#include "ErrorLog.h"
#include "HtmlPage.h"
#include "Options.h"
#include "OutFolder.h"
#include "Outcome.h"
#include "PluginSession.h"
#include "ReplayCallBack.h"
#include "Text.h"
#include "TitleCommand.h"
#include "TitleLog.h"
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

enum TExitCode {
  exOk = 0,
  exUsage = 2,
  exPlugin = 3,
  exTimeout = 4,
  exUndelivered = 5,
  exDiffers = 6,
  exInterrupted = 130
};

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

int UsageError(const std::string& message) {
  std::cerr << "qx5host: " << message << "\nTry 'qx5host --help' for more information.\n";
  return exUsage;
}

std::string DefaultPlugin() {
  const std::string exe = zqn::platform::ExecutablePath();
  const fs::path dir = exe.empty() ? fs::path(".") : fs::path(exe).parent_path();
  return (dir / (std::string("ZQNVidT") + zqn::platform::ModuleFileExtension())).string();
}

bool WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

// A new folder of this run for what the plug-in and the error library write when no
// output folder is named.
std::string NewRunFolder() {
  const zqn::platform::TLocalTime t = zqn::platform::Now();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int n = 0; n < 1000; ++n) {
    const fs::path p = base / Format("qx5host-%.4d%.2d%.2d-%.2d%.2d%.2d-%d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                                     t.Second, n);
    if (fs::create_directory(p, ec)) return p.string();
  }
  return std::string();
}

std::string SummaryLine(unsigned seq, const std::string& situation, const TTitleCommand& c, const std::string& name) {
  std::string ts;
  if (c.HasTable) ts += "Table=\"" + c.Table + "\"";
  if (c.HasSum) ts += (ts.empty() ? "" : " ") + std::string("Sum=") + c.Sum;
  return Format("%3s %4s  ", seq ? std::to_string(seq) : std::string("?"), situation) + PadRight(c.SendRoot, 15) + " " +
         PadRight(ts, 28) + Format(" lines %2d  itv ", c.Lines) + PadRight(c.ItvRoot, 9) + " " + name;
}

std::string UndeliveredLine(const TOutcome& o) {
  return Format("%3u %4d  ", o.Seq, o.Update->Situation) + PadRight("(" + o.Reason + ")", 68) + " " + o.Update->Name;
}

std::string XmlUpdate(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  std::string s = Format("<Update Seq=\"%u\" Situation=\"%d\" File=\"%s\"", o.Seq, o.Update->Situation,
                         XmlEscape(o.Update->Name));
  if (!c) return s + Format(" Delivered=\"0\" Reason=\"%s\"/>\n", XmlEscape(o.Reason));
  return s + ">\n<SituationDocument>" + (c->SendTitle.empty() ? "" : "\n" + TitleBody(c->SendTitle) + "\n") +
         "</SituationDocument>\n<ITVDocument>" + (c->ItvTitle.empty() ? "" : "\n" + TitleBody(c->ItvTitle) + "\n") +
         "</ITVDocument>\n</Update>\n";
}

class TReplay {
 public:
  TReplay(const TOptions& opt, TPluginSession* plugin, TReplayCallBack* callBack, TErrorLogReader* errors)
      : opt_(opt), plugin_(plugin), callBack_(callBack), errors_(errors) {}

  // Feeds the updates one at a time; returns false when a wait ran out.
  bool OneByOne(std::vector<TOutcome>* outcomes);
  // Feeds them all at once and pairs the commands afterwards where that is certain.
  bool Burst(std::vector<TOutcome>* outcomes);

  size_t CommandsReceived() const { return received_; }
  const std::vector<TErrorLine>& AllErrors() const { return allErrors_; }
  const std::vector<TTitleCommand>& Unpaired() const { return unpaired_; }

 private:
  std::vector<TTitleCommand> CommandsSince(size_t* seen);
  std::vector<TErrorLine> NewErrors();
  void Print(const TOutcome& o);
  void PrintErrors(const std::vector<TErrorLine>& errors, const TUpdate* update, int insertedLines);

  const TOptions& opt_;
  TPluginSession* plugin_;
  TReplayCallBack* callBack_;
  TErrorLogReader* errors_;
  size_t received_ = 0;
  std::vector<TErrorLine> allErrors_;
  std::vector<TTitleCommand> unpaired_;
};

std::vector<TTitleCommand> TReplay::CommandsSince(size_t* seen) {
  std::vector<TTitleCommand> r;
  const std::vector<std::string> requests = callBack_->Requests();
  for (size_t i = *seen; i < requests.size(); ++i) r.push_back(ParseTitleCommand(requests[i]));
  *seen = requests.size();
  received_ = requests.size();
  return r;
}

std::vector<TErrorLine> TReplay::NewErrors() {
  std::vector<TErrorLine> e = errors_ ? errors_->ReadNew() : std::vector<TErrorLine>();
  allErrors_.insert(allErrors_.end(), e.begin(), e.end());
  return Folded(e);
}

void TReplay::PrintErrors(const std::vector<TErrorLine>& errors, const TUpdate* update, int insertedLines) {
  std::ostream& out = opt_.XmlFormat ? std::cerr : std::cout;
  for (const TErrorLine& e : errors) {
    const std::string message =
        update ? WithFileLines(e.Message, insertedLines, LineCount(update->Text), update->Name) : e.Message;
    out << Format("          error %d%s: %s\n", e.Code, e.Times > 1 ? Format(" (%d times)", e.Times) : "", message);
  }
  if (!errors.empty() && errors_) out << "          in " << errors_->Path() << "\n";
}

void TReplay::Print(const TOutcome& o) {
  if (opt_.XmlFormat) {
    std::cout << XmlUpdate(o);
  } else if (const TTitleCommand* c = o.Command()) {
    for (size_t k = 0; k < o.Commands.size(); ++k)
      std::cout << SummaryLine(k == 0 ? o.Seq : 0, k == 0 ? std::to_string(o.Update->Situation) : "+", o.Commands[k],
                               k == 0 ? o.Update->Name : "(a further command while " + o.Update->Name + " was queued)")
                << "\n";
    if (!c->Problem.empty()) std::cerr << "qx5host: " << o.Update->Name << ": " << c->Problem << "\n";
  } else {
    std::cout << UndeliveredLine(o) << "\n";
  }
  std::cout << std::flush;
}

bool TReplay::OneByOne(std::vector<TOutcome>* outcomes) {
  const uint32_t timeoutMs = static_cast<uint32_t>(opt_.TimeoutSeconds * 1000);
  size_t seen = 0;
  // What the plug-in inserts after line 2 of the next update: the last update it sent.
  std::string previous;
  for (TOutcome& o : *outcomes) {
    if (gInterrupted) break;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    const bool ready = plugin_->WaitReady(
        timeoutMs, [&] { return callBack_->RequestCount(); }, seen + 1, [] { return !gInterrupted; });
    o.Commands = CommandsSince(&seen);
    o.Errors = NewErrors();
    const int inserted = previous.empty() ? 0 : LineCount(previous) + (previous.back() == '\n');
    if (!o.Commands.empty()) {
      o.State = TState::Delivered;
      previous = o.Update->Text;
    } else if (!ready) {
      o.State = TState::NotDelivered;
      o.Reason = gInterrupted ? "not delivered: interrupted" : "not delivered: the wait ran out";
    } else if (o.Errors.empty() && (o.Update->Situation == 2 || o.Update->Situation == 17)) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      if (o.Errors.empty()) {
        o.Reason = "not delivered: no command came and no error was reported";
      } else {
        int times = 0;
        for (const TErrorLine& e : o.Errors) times += e.Times;
        o.Reason = Format("not delivered: error %d%s", o.Errors.front().Code,
                          times > 1 ? Format(", reported %d times", times) : "");
        // The plug-in gave the update up and starts afresh with the next.
        previous.clear();
      }
    }
    Print(o);
    PrintErrors(o.Errors, o.Update, inserted);
    if (!ready) return gInterrupted != 0;
  }
  return true;
}

bool TReplay::Burst(std::vector<TOutcome>* outcomes) {
  std::map<std::string, int> guidCount;
  for (const TOutcome& o : *outcomes)
    if (!o.Update->Guid.empty()) ++guidCount[o.Update->Guid];
  size_t fed = 0;
  for (TOutcome& o : *outcomes) {
    if (gInterrupted) break;
    plugin_->Update(o.Update->Situation, o.Update->Xml);
    o.State = TState::Unpaired;
    ++fed;
  }
  size_t seen = 0;
  bool allPaired = true;
  auto take = [&] {
    for (TTitleCommand& c : CommandsSince(&seen)) {
      TOutcome* owner = nullptr;
      if (!c.ItvGuid.empty() && guidCount[c.ItvGuid] == 1) {
        for (size_t i = 0; i < fed; ++i)
          if ((*outcomes)[i].Update->Guid == c.ItvGuid && (*outcomes)[i].Commands.empty()) owner = &(*outcomes)[i];
      }
      if (owner) {
        owner->State = TState::Delivered;
        owner->Commands.push_back(std::move(c));
        Print(*owner);
      } else {
        allPaired = false;
        if (!opt_.XmlFormat)
          std::cout << SummaryLine(0, "?", c, "(which update: not certain, its guid is not unique)") << "\n" << std::flush;
        unpaired_.push_back(std::move(c));
      }
    }
  };
  const bool ready = plugin_->WaitReady(
      static_cast<uint32_t>(opt_.TimeoutSeconds * 1000), [&] { return callBack_->RequestCount(); }, fed,
      [&] {
        take();
        return !gInterrupted;
      });
  take();
  const std::vector<TErrorLine> errors = NewErrors();
  for (size_t i = 0; i < fed; ++i) {
    TOutcome& o = (*outcomes)[i];
    if (o.State != TState::Unpaired || !ready || !allPaired) continue;
    if (o.Update->Situation == 2 || o.Update->Situation == 17) {
      o.State = TState::Dropped;
      o.Reason = Format("dropped: the plug-in ignores situation %d", o.Update->Situation);
    } else {
      o.State = TState::NotDelivered;
      o.Reason = errors.empty() ? "not delivered: no command came" : "not delivered: see the errors below";
    }
    Print(o);
  }
  for (size_t i = 0; i < fed; ++i)
    if ((*outcomes)[i].State == TState::Unpaired) (*outcomes)[i].Reason = "not paired with a command (--burst)";
  PrintErrors(errors, nullptr, 0);
  return ready || gInterrupted;
}

std::string DocumentsColumn(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  if (!c) return "-";
  return std::string("send=") + (c->SendTitle.empty() ? "empty" : o.OutStem + ".send.xml") +
         " itv=" + (c->ItvTitle.empty() ? "empty" : o.OutStem + ".itv.xml");
}

bool WriteOutFolder(const TOptions& opt, const std::vector<TOutcome>& outcomes) {
  const fs::path dir(opt.OutDir);
  std::vector<TIndexRow> rows;
  bool ok = true;
  for (const TOutcome& o : outcomes) {
    rows.push_back({o.Seq, o.Update->Situation, o.Update->Name, StateWord(o.State), DocumentsColumn(o)});
    if (!opt.FromLog.empty()) ok = WriteFile(dir / (o.OutStem + ".update.xml"), o.Update->Text) && ok;
    const TTitleCommand* c = o.Command();
    if (!c) continue;
    ok = WriteFile(dir / (o.OutStem + ".cmd.xml"), c->Request) && ok;
    if (!c->SendTitle.empty())
      ok = WriteFile(dir / (o.OutStem + ".send.xml"), opt.Raw ? c->SendTitle : IndentedXml(c->SendTitle)) && ok;
    if (!c->ItvTitle.empty())
      ok = WriteFile(dir / (o.OutStem + ".itv.xml"), opt.Raw ? c->ItvTitle : IndentedXml(c->ItvTitle)) && ok;
  }
  ok = WriteFile(dir / "index.tsv", IndexText(rows)) && ok;
  if (!ok) std::cerr << "qx5host: cannot write all files into " << opt.OutDir << "\n";
  return ok;
}

int Run(int argc, char** argv) {
  TOptions opt;
  std::string error;
  if (!ParseOptions(argc, argv, &opt, &error)) return UsageError(error);
  if (opt.Help) {
    std::cout << kUsage;
    return exOk;
  }
  if (opt.Plugin.empty()) opt.Plugin = DefaultPlugin();
  xmlInitParser();

  if (opt.Version) {
    std::cout << "qx5host " << kVersion << "\n" << std::flush;
    TPluginSession plugin;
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
    std::vector<std::string> listErrors, emptyFolders;
    const std::vector<std::string> files = CollectUpdateFiles(opt.Inputs, &listErrors, &emptyFolders);
    if (!emptyFolders.empty()) return UsageError(emptyFolders.front() + " holds no update files (*.xml)");
    for (const std::string& e : listErrors) std::cerr << "qx5host: " << e << "\n";
    someUnread = !listErrors.empty();
    for (const std::string& path : files) {
      TUpdate u;
      if (ReadUpdate(path, &u, &error)) {
        updates.push_back(std::move(u));
      } else {
        std::cerr << "qx5host: " << error << "; nothing is sent for it\n";
        someUnread = true;
      }
    }
  }

  size_t findings = 0;
  for (size_t i = 0; i < updates.size(); ++i) {
    for (const std::string& f : CheckUpdate(updates[i], i > 0 ? &updates[i - 1] : nullptr)) {
      ++findings;
      if (opt.Check) {
        std::cout << updates[i].Name << ": " << f << "\n";
      } else {
        std::cerr << "qx5host: warning: " << updates[i].Name << ": " << f << "; it is sent as it is\n";
      }
    }
  }
  if (opt.Check) {
    std::cerr << Format("qx5host: %s checked, %s\n", Counted(updates.size(), "update"), Counted(findings, "finding"));
    return findings || someUnread ? exUndelivered : exOk;
  }

  // The run's folder: the output folder, else a new one under the temporary folder.
  std::string runDir;
  if (!opt.OutDir.empty()) {
    if (!PrepareOutFolder(opt.OutDir, opt.Force, &error)) return UsageError(error);
    runDir = opt.OutDir;
  } else {
    runDir = NewRunFolder();
  }
  std::string errorDir;
  if (!zqn::platform::GetEnvironmentValue("FAULTS32_LOG_DIR", &errorDir) || errorDir.empty()) {
    errorDir = runDir;
    if (!errorDir.empty()) zqn::platform::SetEnvironmentValue("FAULTS32_LOG_DIR", errorDir);
  }
  if (opt.TestMode && !opt.Own.count(0) && !runDir.empty()) opt.Own[0] = (fs::path(runDir) / "title.log").string();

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

  std::vector<TOutcome> outcomes(updates.size());
  std::map<std::string, int> stems;
  for (size_t i = 0; i < updates.size(); ++i) {
    outcomes[i].Update = &updates[i];
    outcomes[i].Seq = static_cast<unsigned>(i + 1);
    outcomes[i].OutStem = updates[i].Stem;
    if (stems[updates[i].Stem]++ > 0) outcomes[i].OutStem += Format("_%u", outcomes[i].Seq);
  }
  std::signal(SIGINT, OnInterrupt);
  TErrorLogReader errorLog(errorDir);
  TReplay replay(opt, &plugin, &callBack, errorDir.empty() ? nullptr : &errorLog);
  const double started = zqn::platform::UnixNow();
  if (opt.XmlFormat) std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Replay>\n";
  const bool ready = opt.Burst ? replay.Burst(&outcomes) : replay.OneByOne(&outcomes);
  if (opt.XmlFormat) std::cout << "</Replay>\n" << std::flush;
  if (!ready) {
    std::ostringstream limit;
    limit << opt.TimeoutSeconds;
    std::cerr << Format("qx5host: timed out after %s s waiting for the plug-in to deliver its queue "
                        "(BeforeDestroy kept answering false); give it longer with --timeout\n", limit.str());
  }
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
    if (!WriteFile(opt.HtmlFile, HtmlPage(outcomes, heading)))
      std::cerr << "qx5host: cannot write the page " << opt.HtmlFile << "\n";
  }
  bool differs = false;
  if (!opt.CompareDir.empty()) {
    const TComparison c = CompareWithFolder(outcomes, opt.CompareDir);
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
  const long ms = static_cast<long>(seconds * 1000 + 0.5);
  std::cerr << Format("qx5host: %s fed, %s received, %d.%03d s\n", Counted(fed, "update"),
                      Counted(replay.CommandsReceived(), "command"), static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (!replay.AllErrors().empty()) {
    std::map<int, int> byCode;
    for (const TErrorLine& e : replay.AllErrors()) byCode[e.Code] += e.Times;
    std::string list;
    for (const auto& [code, n] : byCode) list += (list.empty() ? "" : ", ") + Format("%d (%s)", code, Counted(n, "time"));
    std::cerr << Format("qx5host: the error library recorded %s: %s, in %s\n",
                        Counted(replay.AllErrors().size(), "error"), list, errorLog.Path());
  }
  if (opt.TestMode && opt.Own.count(0)) std::cerr << "qx5host: the title logs are " << opt.Own.at(0) << " and its .full_log\n";
  // A run folder of our own that stayed empty is not left behind.
  std::error_code ec;
  if (opt.OutDir.empty() && !runDir.empty() && fs::is_empty(runDir, ec)) fs::remove(runDir, ec);

  if (gInterrupted) return exInterrupted;
  if (!ready) return exTimeout;
  if (unpaired > 0 && opt.Burst) {
    std::cerr << Format("qx5host: %s not paired with a command for certain (no unique guid); replay without --burst "
                        "to see what became of each\n", Counted(unpaired, "update"));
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
  try {
    return qx5host::Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qx5host: " << e.what() << "\n";
    return 1;
  }
}
