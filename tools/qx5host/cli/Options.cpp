// Parsing the command line: --name value and --name=value, "--" ending the options.
#include "cli/Options.h"

#include <cstdlib>
#include <functional>

#include "common/Text.h"

namespace qx5host {

const int kLogLevels[4] = {0, 1, 2, 256};

const char kUsage[] =
    "usage: qx5host [options] UPDATE...\n"
    "       qx5host [options] --from-log TITLE_LOG [--from-log NEWER_LOG]...\n"
    "Replays customer-display updates through the plug-in as the host does and prints\n"
    "one line per update with what the plug-in sent back. UPDATE is an update file or a\n"
    "folder of them (*.xml, taken in file-name order); on Windows also a pattern such as\n"
    "C:\\till\\*.xml. The situation code is the number after the first '-' of the file\n"
    "name (007-5-close.xml is situation 5), else the root element's Situation attribute.\n"
    "\n"
    "options (--name VALUE or --name=VALUE; -- ends the options):\n"
    "  --plugin PATH      the plug-in to load (default: ZQNVidT beside qx5host)\n"
    "  --test-mode        set the system parameter #SYS#TestMode to 1\n"
    "  --log FILE         the plug-in's own parameter 0 (its title log); in test mode the\n"
    "                     default is title.log in the run's folder\n"
    "  --log-level N      the plug-in's own parameter 1: 0, 1, 2 or 256\n"
    "  --sys NAME=VALUE   the system parameter #SYS#NAME (repeatable)\n"
    "  --number N         the interface number asked for (default 1)\n"
    "  --timeout S        seconds to wait for the plug-in's queue to empty (default 60)\n"
    "  --burst            feed all updates at once, as a busy till does\n"
    "  --check            check the updates and report, without sending them\n"
    "  --from-log FILE    replay the updates of a title log written at log level 2;\n"
    "                     repeat it for rotated logs, oldest first (titles.tx2,\n"
    "                     titles.tx1, titles.log)\n"
    "  --out DIR          write each command, its title documents and index.tsv into DIR\n"
    "  --force            with --out: remove the files of an earlier replay from DIR first\n"
    "  --raw              with --out: keep the documents' bytes as sent (default: indented)\n"
    "  --compare DIR      compare the documents with those of an earlier --out DIR,\n"
    "                     update by update in the order of the session (DIR's index.tsv\n"
    "                     says which file is which; without it by file name)\n"
    "  --html FILE        write a page of the replay: the summary, an index and one\n"
    "                     card per update\n"
    "  --summary          after the replay, one screen on the session: updates by\n"
    "                     situation and, per waiter and manager, bills, receipts,\n"
    "                     voids, discounts, cancelled bills, transfers, payments\n"
    "  --format F         summary (default) or xml (the title documents)\n"
    "  --version          the tool's version and the plug-in's description and version\n"
    "  --help             this text\n"
    "\n"
    "filters (for the lines, --out, --html, --compare and --summary; every update is\n"
    "still fed to the plug-in, since the next one carries it as the previous update):\n"
    "  --situation LIST   only these situation codes: 3,4,12 or 3-5\n"
    "  --table T          only the order of this table (its name, Table 4, or number, 4)\n"
    "  --from HH:MM[:SS]  only from this time of the till on (the update's DateTime);\n"
    "                     with a date too: --from '2026-12-22 12:40'; a time alone\n"
    "                     follows the session across midnight (--from 23:30 --to 00:30)\n"
    "  --to HH:MM[:SS]    only up to this time (12:45 takes all of 12:45)\n"
    "  --grep TEXT        only updates whose text or documents hold TEXT\n"

    "\n"
    "exit status: 0 every update delivered, 2 bad usage, 3 plug-in not loaded or\n"
    "refusing, 4 delivery timed out, 5 some update not read or not delivered (or, with\n"
    "--check, some finding), 6 --compare found a difference, 7 a command came that\n"
    "the tool cannot read, 130 interrupted\n";

namespace {

// One option of the command line, its value taken by `value` or its flag set by `flag`.
struct TOptionReader {
  std::string Name;
  std::function<bool(std::string*)> value;
  std::function<bool(bool*)> flag;
};

// The filter options: false when `r` names none of them, else `*ok` says whether its
// value could be read.
bool FilterOption(const TOptionReader& r, TFilter* f, std::string* error, bool* ok) {
  const std::string& a = r.Name;
  std::string v;
  // A filter of one value given twice would keep one of them unseen.
  auto once = [&](const std::string& current) {
    return current.empty() || (*error = a + " is given twice; give it once", false);
  };
  if (a == "--situation") {
    *ok = r.value(&v) && ParseSituationList(v, &f->Situations, error);
  } else if (a == "--table") {
    *ok = once(f->Table) && r.value(&f->Table) &&
          (!f->Table.empty() || (*error = "--table needs a table's name or number, such as 'Table 4' or 4", false));
  } else if (a == "--from" || a == "--to") {
    std::string* bound = a == "--from" ? &f->From : &f->To;
    *ok = once(*bound) && r.value(&v) && ParseTimeBound(a, v, a == "--to", bound, error);
  } else if (a == "--grep") {
    *ok = once(f->Grep) && r.value(&f->Grep) && (!f->Grep.empty() || (*error = "--grep needs a text to look for", false));
  } else {
    return false;
  }
  return true;
}

bool ApplyOption(const TOptionReader& r, TOptions* o, std::string* error) {
  const std::string& a = r.Name;
  auto value = r.value;
  auto flag = r.flag;
  bool ok = false;
  if (FilterOption(r, &o->Filter, error, &ok)) return ok;
  std::string v;
  if (a == "--help" || a == "-h") {
    if (!flag(&o->Help)) return false;
  } else if (a == "--version") {
    if (!flag(&o->Version)) return false;
  } else if (a == "--test-mode") {
    if (!flag(&o->TestMode)) return false;
    o->Sys["#SYS#TestMode"] = "1";
  } else if (a == "--burst") {
    if (!flag(&o->Burst)) return false;
  } else if (a == "--check") {
    if (!flag(&o->Check)) return false;
  } else if (a == "--force") {
    if (!flag(&o->Force)) return false;
  } else if (a == "--raw") {
    if (!flag(&o->Raw)) return false;
  } else if (a == "--plugin") {
    if (!value(&o->Plugin)) return false;
  } else if (a == "--summary") {
    if (!flag(&o->Summary)) return false;
  } else if (a == "--from-log") {
    if (!value(&v)) return false;
    o->FromLogs.push_back(v);
  } else if (a == "--compare") {
    if (!value(&o->CompareDir)) return false;
  } else if (a == "--html") {
    if (!value(&o->HtmlFile)) return false;
  } else if (a == "--log") {
    if (!value(&v)) return false;
    o->Own[0] = v;
  } else if (a == "--log-level") {
    int32_t n = 0;
    if (!value(&v)) return false;
    bool known = ParseInt32(v, &n);
    if (known) {
      known = false;
      for (int level : kLogLevels) known = known || level == n;
    }
    if (!known)
      return *error = "--log-level is one of the levels the plug-in knows, 0, 1, 2 or 256, not '" + v + "'", false;
    o->Own[1] = v;
  } else if (a == "--sys") {
    if (!value(&v)) return false;
    const size_t e = v.find('=');
    if (e == std::string::npos || e == 0) return *error = "--sys needs NAME=VALUE, not '" + v + "'", false;
    o->Sys["#SYS#" + v.substr(0, e)] = v.substr(e + 1);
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
  } else {
    *error = "unknown option " + a;
    return false;
  }
  return true;
}

// What the options say together.
bool CheckCombination(TOptions* o, std::string* error) {
  if (o->FromLogs.empty() && o->Inputs.empty()) return *error = "no update files or folders given", false;
  if (!o->FromLogs.empty() && !o->Inputs.empty())
    return *error = "--from-log takes the updates from the log: name no update files beside it", false;
  if ((o->Force || o->Raw) && o->OutDir.empty())
    return *error = std::string(o->Force ? "--force" : "--raw") + " goes with --out DIR", false;
  if (o->Check && (!o->OutDir.empty() || !o->CompareDir.empty() || !o->HtmlFile.empty() || o->Summary))
    return *error = "--check sends nothing, so it takes no --out, --compare, --html or --summary", false;
  // Times of day alone are placed in the session once it is read (across midnight).
  if (o->Filter.From.size() > 8 && o->Filter.To.size() > 8 && o->Filter.From > o->Filter.To)
    return *error = "--from comes after --to: no update could be shown", false;
  return true;
}


}  // namespace

bool ParseOptions(const std::vector<std::string>& args, TOptions* o, std::string* error) {
  bool optionsEnd = false;
  const size_t argc = args.size();
  for (size_t i = 1; i < argc; ++i) {
    std::string a = args[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      o->Inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    const size_t eq = a.find('=');
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a.resize(eq);
      hasInline = true;
    }
    TOptionReader r;
    r.Name = a;
    r.value = [&](std::string* v) {
      if (hasInline) {
        *v = inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = args[++i];
      return true;
    };
    r.flag = [&](bool* f) {
      if (hasInline) return *error = "option " + a + " takes no value", false;
      *f = true;
      return true;
    };
    if (!ApplyOption(r, o, error)) return false;
  }
  if (o->Help || o->Version) return true;
  return CheckCombination(o, error);
}

}  // namespace qx5host
