// qx5host: a substitute host that replays recorded customer-display updates through the
// plug-in, exactly as the till does, and reports the commands the plug-in sent back.
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PluginSession.h"
#include "ReplayCallBack.h"
#include "TitleCommand.h"
#include "Updates.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

namespace fs = std::filesystem;
using zqn::Format;

namespace qx5host {
namespace {

enum TExitCode { exOk = 0, exUsage = 2, exPlugin = 3, exTimeout = 4, exUndelivered = 5 };

const char kUsage[] =
    "usage: qx5host [options] UPDATE...\n"
    "Replays customer-display updates through the plug-in as the host does and prints\n"
    "one line per command the plug-in sends back. UPDATE is an update file or a folder\n"
    "of them (*.xml, taken in file-name order). The situation code is the number after\n"
    "the first '-' of the file name (007-5-close.xml is situation 5), else the root\n"
    "element's Situation attribute.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plug-in to load (default: ZQNVidT.so beside qx5host)\n"
    "  --test-mode        set the system parameter #SYS#TestMode to 1\n"
    "  --log FILE         the plug-in's own parameter 0 (its log file)\n"
    "  --log-level N      the plug-in's own parameter 1 (its log level)\n"
    "  --sys NAME=VALUE   the system parameter #SYS#NAME (repeatable)\n"
    "  --number N         the interface number asked for (default 1)\n"
    "  --timeout S        seconds to wait for delivery at the end (default 60)\n"
    "  --out DIR          write each command and its two title documents into DIR\n"
    "  --format F         summary (default) or xml (the title documents)\n"
    "  --help             this text\n"
    "\n"
    "exit status: 0 every update delivered, 2 bad usage, 3 plug-in not loaded or\n"
    "refusing, 4 delivery timed out, 5 some update not read or not delivered\n";

struct TOptions {
  std::string Plugin;
  std::map<std::string, std::string> Sys;
  std::map<int, std::string> Own;
  int32_t Number = 1;
  double TimeoutSeconds = 60;
  std::string OutDir;
  bool XmlFormat = false;
  std::vector<std::string> Inputs;
};

// False with a message for bad usage; `help` set when the usage text was asked for.
bool ParseOptions(int argc, char** argv, TOptions* o, std::string* error, bool* help) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      *help = true;
      return true;
    } else if (a == "--test-mode") {
      o->Sys["#SYS#TestMode"] = "1";
    } else if (a == "--plugin") {
      if (!value(&o->Plugin)) return false;
    } else if (a == "--log") {
      if (!value(&v)) return false;
      o->Own[0] = v;
    } else if (a == "--log-level") {
      int32_t n;
      if (!value(&v)) return false;
      if (!ParseInt32(v, &n)) return *error = "--log-level needs a number, not '" + v + "'", false;
      o->Own[1] = v;
    } else if (a == "--sys") {
      if (!value(&v)) return false;
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return *error = "--sys needs NAME=VALUE, not '" + v + "'", false;
      o->Sys["#SYS#" + v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--number") {
      if (!value(&v)) return false;
      if (!ParseInt32(v, &o->Number)) return *error = "--number needs a number, not '" + v + "'", false;
    } else if (a == "--timeout") {
      if (!value(&v)) return false;
      char* end = nullptr;
      o->TimeoutSeconds = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o->TimeoutSeconds >= 0) || o->TimeoutSeconds > 86400)
        return *error = "--timeout needs seconds between 0 and 86400, not '" + v + "'", false;
    } else if (a == "--out") {
      if (!value(&o->OutDir)) return false;
    } else if (a == "--format") {
      if (!value(&v)) return false;
      if (v != "summary" && v != "xml") return *error = "--format is summary or xml, not '" + v + "'", false;
      o->XmlFormat = v == "xml";
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + a;
      return false;
    } else {
      o->Inputs.push_back(a);
    }
  }
  if (o->Inputs.empty()) {
    *error = "no update files or folders given";
    return false;
  }
  return true;
}

std::string DefaultPlugin() {
  std::string exe = zqn::platform::ExecutablePath();
  fs::path dir = exe.empty() ? fs::path(".") : fs::path(exe).parent_path();
  return (dir / "ZQNVidT.so").string();
}

std::string XmlEscape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

bool WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// Pairs the commands with the updates fed. Delivery keeps the order of feeding; an
// ITV document's guid, where the update has one, finds its update past any that the
// plug-in dropped. Returns, per update, the index of its command or -1; `extra` counts
// commands that belong to no update.
std::vector<int> MatchCommands(const std::vector<TUpdate>& updates, const std::vector<TTitleCommand>& commands,
                               std::vector<int>* extra) {
  std::vector<int> match(updates.size(), -1);
  size_t next = 0;
  for (size_t c = 0; c < commands.size(); ++c) {
    size_t at = next;
    if (!commands[c].ItvGuid.empty()) {
      for (size_t i = next; i < updates.size(); ++i) {
        if (updates[i].Guid == commands[c].ItvGuid) {
          at = i;
          break;
        }
      }
    }
    if (at >= updates.size()) {
      extra->push_back(static_cast<int>(c));
      continue;
    }
    match[at] = static_cast<int>(c);
    next = at + 1;
  }
  return match;
}

std::string SummaryLine(size_t seq, const TUpdate& u, const TTitleCommand* c) {
  if (!c) return Format("%3u %4d  %-15s %s", static_cast<unsigned>(seq), u.Situation, "(not delivered)", u.Name);
  std::string ts;
  if (c->HasTable) ts += "Table=\"" + c->Table + "\"";
  if (c->HasSum) ts += (ts.empty() ? "" : " ") + std::string("Sum=") + c->Sum;
  return Format("%3u %4d  %-15s %-28s lines %2d  itv %-9s %s", static_cast<unsigned>(seq), u.Situation,
                c->SendRoot, ts, c->Lines, c->ItvRoot, u.Name);
}

int Run(int argc, char** argv) {
  TOptions opt;
  std::string error;
  bool help = false;
  if (!ParseOptions(argc, argv, &opt, &error, &help)) {
    std::cerr << "qx5host: " << error << "\n" << kUsage;
    return exUsage;
  }
  if (help) {
    std::cout << kUsage;
    return exOk;
  }
  if (opt.Plugin.empty()) opt.Plugin = DefaultPlugin();
  if (!opt.OutDir.empty()) {
    std::error_code ec;
    fs::create_directories(opt.OutDir, ec);
    if (!fs::is_directory(opt.OutDir, ec)) {
      std::cerr << "qx5host: cannot create the output folder " << opt.OutDir << "\n";
      return exUsage;
    }
  }

  xmlInitParser();
  bool someUnread = false;
  std::vector<std::string> listErrors;
  std::vector<TUpdate> updates;
  for (const std::string& path : CollectUpdateFiles(opt.Inputs, &listErrors)) {
    TUpdate u;
    if (ReadUpdate(path, &u, &error)) {
      updates.push_back(std::move(u));
    } else {
      std::cerr << "qx5host: " << error << "; nothing is sent for it\n";
      someUnread = true;
    }
  }
  for (const std::string& e : listErrors) std::cerr << "qx5host: " << e << "\n";
  someUnread = someUnread || !listErrors.empty();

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

  const bool progress = zqn::platform::StdErrIsTerminal();
  const double started = zqn::platform::UnixNow();
  auto showProgress = [&](size_t fed) {
    if (progress)
      std::cerr << Format("\rqx5host: fed %u of %u updates, %u commands received ", static_cast<unsigned>(fed),
                          static_cast<unsigned>(updates.size()), static_cast<unsigned>(callBack.RequestCount()))
                << std::flush;
  };
  uint32_t lastShown = zqn::platform::GetTickCount();
  for (size_t i = 0; i < updates.size(); ++i) {
    plugin.Update(updates[i].Situation, updates[i].Xml);
    if (zqn::platform::GetTickCount() - lastShown >= 100) {
      lastShown = zqn::platform::GetTickCount();
      showProgress(i + 1);
    }
  }
  const uint32_t timeoutMs = static_cast<uint32_t>(opt.TimeoutSeconds * 1000);
  const bool ready = plugin.WaitReady(
      timeoutMs, [&] { return callBack.RequestCount(); }, updates.size(), [&] { showProgress(updates.size()); });
  if (progress) std::cerr << "\r" << std::string(60, ' ') << "\r" << std::flush;
  if (!ready) {
    std::ostringstream limit;
    limit << opt.TimeoutSeconds;
    std::cerr << Format("qx5host: timed out after %s s waiting for the plug-in to deliver its queue "
                        "(BeforeDestroy kept answering false); give it longer with --timeout\n", limit.str());
  }
  plugin.Close();
  const double seconds = zqn::platform::UnixNow() - started;

  std::vector<TTitleCommand> commands;
  for (const std::string& r : callBack.Requests()) commands.push_back(ParseTitleCommand(r));
  std::vector<int> extra;
  std::vector<int> match = MatchCommands(updates, commands, &extra);

  std::map<std::string, int> stems;
  bool undelivered = false;
  if (opt.XmlFormat) std::cout << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Replay>\n";
  for (size_t i = 0; i < updates.size(); ++i) {
    const TUpdate& u = updates[i];
    const TTitleCommand* c = match[i] >= 0 ? &commands[static_cast<size_t>(match[i])] : nullptr;
    if (!c) undelivered = true;
    if (c && !c->Problem.empty()) std::cerr << "qx5host: " << u.Name << ": " << c->Problem << "\n";
    if (opt.XmlFormat) {
      std::cout << Format("<Update Seq=\"%u\" Situation=\"%d\" File=\"%s\"", static_cast<unsigned>(i + 1), u.Situation,
                          XmlEscape(u.Name));
      if (!c) {
        std::cout << " Delivered=\"0\"/>\n";
      } else {
        std::cout << ">\n<SituationDocument>" << (c->SendTitle.empty() ? "" : "\n" + TitleBody(c->SendTitle) + "\n")
                  << "</SituationDocument>\n<ITVDocument>" << (c->ItvTitle.empty() ? "" : "\n" + TitleBody(c->ItvTitle) + "\n")
                  << "</ITVDocument>\n</Update>\n";
      }
    } else {
      std::cout << SummaryLine(i + 1, u, c) << "\n";
    }
    if (c && !opt.OutDir.empty()) {
      std::string stem = u.Stem;
      if (stems[stem]++ > 0) stem += Format("_%u", static_cast<unsigned>(i + 1));
      fs::path dir(opt.OutDir);
      if (!WriteFile(dir / (stem + ".cmd.xml"), c->Request) || !WriteFile(dir / (stem + ".send.xml"), c->SendTitle) ||
          !WriteFile(dir / (stem + ".itv.xml"), c->ItvTitle)) {
        std::cerr << "qx5host: cannot write the files of " << u.Name << " into " << opt.OutDir << "\n";
      }
    }
  }
  if (opt.XmlFormat) std::cout << "</Replay>\n";
  std::cout << std::flush;
  for (int e : extra) {
    std::cerr << "qx5host: a command that belongs to no update was received: "
              << (commands[static_cast<size_t>(e)].Problem.empty() ? "situation document " + commands[static_cast<size_t>(e)].SendRoot
                                                                   : commands[static_cast<size_t>(e)].Problem)
              << "\n";
  }
  if (callBack.OpenHostStrings() != 0)
    std::cerr << Format("qx5host: warning: the plug-in did not release %d host strings\n", callBack.OpenHostStrings());
  if (callBack.ForeignReferences() != 0)
    std::cerr << Format("qx5host: warning: the plug-in still holds %d references to the host callback after DONEDLL\n",
                        callBack.ForeignReferences());
  const long ms = static_cast<long>(seconds * 1000 + 0.5);
  std::cerr << Format("qx5host: %u updates fed, %u commands received, %d.%03d s\n", static_cast<unsigned>(updates.size()),
                      static_cast<unsigned>(commands.size()), static_cast<int>(ms / 1000), static_cast<int>(ms % 1000));
  if (!ready) return exTimeout;
  if (undelivered) {
    std::cerr << "qx5host: some updates were not delivered (marked above); the plug-in drops situations 2 and 17, "
                 "and its log (--log FILE --log-level 2) tells what became of the others\n";
    return exUndelivered;
  }
  if (someUnread) return exUndelivered;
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
