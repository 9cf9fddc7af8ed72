// Parsing the command line: --name value and --name=value, "--" ending the options.
// Every option is one row of kOptions, which the parser and the usage text both read.
#include "cli/Options.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "common/Text.h"

namespace qx5host {

// The extern declaration in Options.h gives this constant external linkage; without it the array
// would be local to this file. The usage text and the message in LogLevel spell the same four
// numbers out, so a new level has to be added there too.
const int kLogLevels[4] = {0, 1, 2, 256};

namespace {

// Sets what an option means from its value ("" for a flag); false with a message.
using TApply = std::function<bool(TOptions*, const std::string&, std::string*)>;

// The rows of kOptions fill these members by position, so their order here must match the table.
struct TOptionRow {
  const char* Name;   // "--plugin"
  // ParseOptions also decides by this whether an option takes the next argument or refuses an
  // inline value.
  const char* Value;  // what its value is called in the usage, nullptr for a flag
  bool Filter;        // listed among the filters
  const char* Help;   // the usage's lines for it, '\n' between them
  // Runs once for each time the option is given, in command-line order, so a later setting can
  // replace an earlier one.
  TApply Apply;
};

// The constant false lets a check end in "|| Fail(...)" or "return Fail(...)".
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// A filter of one value given twice would keep one of them unseen.
bool Once(const char* name, const std::string& current, std::string* error) {
  // An empty field counts as not given yet. That works for --table and --grep because their rows
  // refuse an empty value, so a first use leaves the field filled.
  return current.empty() || Fail(error, std::string(name) + " is given twice; give it once");
}

// The assignment yields true, which serves both as the flag's new value and as the report of
// success.
TApply SetFlag(bool TOptions::*flag) {
  return [flag](TOptions* o, const std::string&, std::string*) { return o->*flag = true; };
}

// Giving the option again replaces the text. An empty value, as in --out=, is accepted and leaves
// the field as if the option had not been given.
TApply SetText(std::string TOptions::*field) {
  return [field](TOptions* o, const std::string& v, std::string*) { return (o->*field = v, true); };
}

// Checks the number but stores the text as typed, since the plug-in's own parameters are kept as
// strings. For example 2 passes, while 3 parses but matches no level and is refused.
bool LogLevel(TOptions* o, const std::string& v, std::string* error) {
  int32_t n = 0;
  bool known = false;
  // Text that is no number leaves known false and so ends in the same message as an unknown level.
  if (ParseInt32(v, &n))
    for (int level : kLogLevels) known = known || level == n;
  if (!known) return Fail(error, "--log-level is one of the levels the plug-in knows, 0, 1, 2 or 256, not '" + v + "'");
  o->Own[1] = v;
  return true;
}

bool Sys(TOptions* o, const std::string& v, std::string* error) {
  // The split is at the first '=', so the value may hold more of them: A=b=c sets #SYS#A to b=c.
  // An empty name is refused, an empty value is not, and a name given again takes the later value.
  const size_t e = v.find('=');
  if (e == std::string::npos || e == 0) return Fail(error, "--sys needs NAME=VALUE, not '" + v + "'");
  o->Sys["#SYS#" + v.substr(0, e)] = v.substr(e + 1);
  return true;
}

// Fractions such as 1.5 pass, and so do both limits. The end pointer catches trailing text: 5s
// stops at the s and is refused. Writing the test as !(x >= 0) also turns away NaN, for which x <
// 0 would be false.
bool Timeout(TOptions* o, const std::string& v, std::string* error) {
  char* end = nullptr;
  o->TimeoutSeconds = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !(o->TimeoutSeconds >= 0) || o->TimeoutSeconds > 86400)
    return Fail(error, "--timeout needs seconds between 0 and 86400, not '" + v + "'");
  return true;
}

// Serves both bounds through a member pointer. Comparing that pointer with To tells ParseTimeBound
// whether it reads the upper bound, where 12:45 has to cover the whole minute. Once runs first, so
// a repeated option is reported before its value is looked at.
bool TimeBound(const char* name, std::string TFilter::*bound, TOptions* o, const std::string& v, std::string* error) {
  return Once(name, o->Filter.*bound, error) && ParseTimeBound(name, v, bound == &TFilter::To, &(o->Filter.*bound), error);
}

// The usage prints the rows in this order within their section, and the third member picks the
// section. A help text may hold '\n', after which OptionLines indents the next line itself, so the
// strings carry no padding.
const TOptionRow kOptions[] = {
    {"--plugin", "PATH", false, "the plug-in to load (default: ZQNVidT beside qx5host)", SetText(&TOptions::Plugin)},
    {"--test-mode", nullptr, false, "set the system parameter #SYS#TestMode to 1",
     [](TOptions* o, const std::string&, std::string*) { return (o->Sys["#SYS#TestMode"] = "1", o->TestMode = true); }},
    {"--log", "FILE", false,
     "the plug-in's own parameter 0 (its title log); in test mode the\ndefault is title.log in the run's folder",
     [](TOptions* o, const std::string& v, std::string*) { return (o->Own[0] = v, true); }},
    {"--log-level", "N", false, "the plug-in's own parameter 1: 0, 1, 2 or 256", LogLevel},
    {"--sys", "NAME=VALUE", false, "the system parameter #SYS#NAME (repeatable)", Sys},
    {"--number", "N", false, "the interface number asked for (default 1)",
     [](TOptions* o, const std::string& v, std::string* error) {
       // A successful parse ends the expression with true; otherwise Fail supplies both the
       // message and the false.
       return ParseInt32(v, &o->Number) || Fail(error, "--number needs a number, not '" + v + "'");
     }},
    {"--timeout", "S", false, "seconds to wait for the plug-in's queue to empty (default 60)", Timeout},
    {"--burst", nullptr, false, "feed all updates at once, as a busy till does", SetFlag(&TOptions::Burst)},
    {"--check", nullptr, false, "check the updates and report, without sending them", SetFlag(&TOptions::Check)},
    {"--from-log", "FILE", false,
     "replay the updates of a title log written at log level 2;\nrepeat it for rotated logs, oldest first (titles.tx2,\n"
     "titles.tx1, titles.log)",
     [](TOptions* o, const std::string& v, std::string*) { return (o->FromLogs.push_back(v), true); }},
    {"--out", "DIR", false, "write each command, its title documents and index.tsv into DIR", SetText(&TOptions::OutDir)},
    {"--force", nullptr, false, "with --out: remove the files of an earlier replay from DIR first", SetFlag(&TOptions::Force)},
    {"--raw", nullptr, false, "with --out: keep the documents' bytes as sent (default: indented)", SetFlag(&TOptions::Raw)},
    {"--compare", "DIR", false,
     "compare the documents with those of an earlier --out DIR,\nupdate by update by their numbers (DIR's index.tsv\n"
     "says which file is which; without it by file name)",
     SetText(&TOptions::CompareDir)},
    {"--html", "FILE", false, "write a page of the replay: the summary, an index and one\ncard per update",
     SetText(&TOptions::HtmlFile)},
    {"--summary", nullptr, false,
     "after the replay, one screen on the session: updates by\nsituation and, per waiter and manager, bills, receipts,\n"
     "voids, discounts, cancelled bills, transfers, payments",
     SetFlag(&TOptions::Summary)},
    {"--format", "F", false, "summary (default) or xml (the title documents)",
     [](TOptions* o, const std::string& v, std::string* error) {
       // Refusing other words first means the comparison below can treat anything but xml as
       // summary. A later --format summary undoes an earlier xml.
       if (v != "summary" && v != "xml") return Fail(error, "--format is summary or xml, not '" + v + "'");
       return (o->XmlFormat = v == "xml", true);
     }},
    {"--version", nullptr, false, "the tool's version and the plug-in's description and version", SetFlag(&TOptions::Version)},
    {"--help", nullptr, false, "this text", SetFlag(&TOptions::Help)},
    {"--situation", "LIST", true, "only these situation codes: 3,4,12 or 3-5",
     [](TOptions* o, const std::string& v, std::string* error) { return ParseSituationList(v, &o->Filter.Situations, error); }},
    {"--table", "T", true, "only the updates of this table (its name, Table 4, or number, 4)",
     [](TOptions* o, const std::string& v, std::string* error) {
       // The chain stops at its first false, so the filter is assigned once both checks have
       // passed, and the final true reports success.
       return Once("--table", o->Filter.Table, error) &&
              (!v.empty() || Fail(error, "--table needs a table's name or number, such as 'Table 4' or 4")) &&
              (o->Filter.Table = v, true);
     }},
    {"--from", "HH:MM[:SS]", true,
     "only from this time of the till on (the update's DateTime);\nwith a date too: --from '2026-12-22 12:40'; a time alone\n"
     "follows the session across midnight (--from 23:30 --to 00:30)",
     [](TOptions* o, const std::string& v, std::string* error) { return TimeBound("--from", &TFilter::From, o, v, error); }},
    {"--to", "HH:MM[:SS]", true, "only up to this time (12:45 takes all of 12:45)",
     [](TOptions* o, const std::string& v, std::string* error) { return TimeBound("--to", &TFilter::To, o, v, error); }},
    {"--grep", "TEXT", true, "only updates whose text or documents hold TEXT",
     [](TOptions* o, const std::string& v, std::string* error) {
       // An empty text is refused because an empty Grep would look the same as no filter at all,
       // here and in Once.
       return Once("--grep", o->Filter.Grep, error) && (!v.empty() || Fail(error, "--grep needs a text to look for")) &&
              (o->Filter.Grep = v, true);
     }},
};

// Matches whole names, so abbreviations are unknown options. The caller must have cut off any
// =value first. The result points into the static table and stays valid; null means no such
// option.
const TOptionRow* FindOption(const std::string& name) {
  for (const TOptionRow& row : kOptions)
    if (name == row.Name || (name == "-h" && std::string(row.Name) == "--help")) return &row;
  return nullptr;
}

// The usage's lines of the options in one section: the name and value in 19 columns,
// the help beside them and its further lines below.
std::string OptionLines(bool filters) {
  std::string t;
  for (const TOptionRow& row : kOptions) {
    if (row.Filter != filters) continue;
    const std::string help = row.Help;
    std::string head = std::string(row.Name) + (row.Value ? std::string(" ") + row.Value : "");
    // Pads to 19 columns, or to one blank past a longer head so that the help never touches it.
    // With the two leading blanks the help starts in column 21, the indent used below for further
    // lines: "--plugin PATH" has 13 characters and gets 6 blanks.
    head.resize(std::max<size_t>(head.size() + 1, 19), ' ');
    t += "  " + head;
    // Walks the help line by line; min turns a failed find into the end of the text. For "ab\ncd"
    // the passes take 0 to 2 and 3 to 5, then at becomes 6, past the size of 5, and the loop ends.
    for (size_t at = 0, eol; at <= help.size(); at = eol + 1) {
      eol = std::min(help.find('\n', at), help.size());
      t += (at ? std::string(21, ' ') : "") + help.substr(at, eol - at) + "\n";
    }
  }
  return t;
}

// What the options say together.
bool CheckCombination(TOptions* o, std::string* error) {
  // In these returns the comma operator stores the message first and then yields false.
  if (o->FromLogs.empty() && o->Inputs.empty()) return *error = "no update files or folders given", false;
  if (!o->FromLogs.empty() && !o->Inputs.empty())
    return *error = "--from-log takes the updates from the log: name no update files beside it", false;
  // With both flags given and no folder, the message names --force.
  if ((o->Force || o->Raw) && o->OutDir.empty())
    return *error = std::string(o->Force ? "--force" : "--raw") + " goes with --out DIR", false;
  // --check ends in CheckOnly before any plug-in is started, so there would be no documents for
  // these options to work on.
  if (o->Check && (!o->OutDir.empty() || !o->CompareDir.empty() || !o->HtmlFile.empty() || o->Summary))
    return *error = "--check sends nothing, so it takes no --out, --compare, --html or --summary", false;
  // Times of day alone are placed in the session once it is read (across midnight).
  if (o->Filter.From.size() > 8 && o->Filter.To.size() > 8 && o->Filter.From > o->Filter.To)
    return *error = "--from comes after --to: no update could be shown", false;
  return true;
}

}  // namespace

// The two calls of OptionLines split the table by its Filter member, so a new row shows up in the
// right section without a change here.
std::string Usage() {
  return "usage: qx5host [options] UPDATE...\n"
         "       qx5host [options] --from-log TITLE_LOG [--from-log NEWER_LOG]...\n"
         "Replays customer-display updates through the plug-in as the host does and prints\n"
         "one line per update with what the plug-in sent back. UPDATE is an update file or a\n"
         "folder of them (*.xml, taken in file-name order); on Windows also a pattern such as\n"
         "C:\\till\\*.xml. The situation code is the number after the first '-' of the file\n"
         "name (007-5-close.xml is situation 5), else the root element's Situation attribute.\n"
         "\n"
         "options (--name VALUE or --name=VALUE; -- ends the options):\n" +
         OptionLines(false) +
         "\n"
         "filters (for the lines, --out, --html, --compare and --summary; every update is\n"
         "still fed to the plug-in, since the next one carries it as the previous update):\n" +
         OptionLines(true) +
         "\n"
         "exit status: 0 every update delivered, 2 bad usage, 3 plug-in not loaded or\n"
         "refusing, 4 delivery timed out, 5 some update not read or not delivered (or, with\n"
         "--check, some finding), 6 --compare found a difference, 7 a command came that\n"
         "the tool cannot read, 130 interrupted\n";
}

// Works from left to right and stops at the first bad option, leaving what was already set in the
// options. Inputs and options may be mixed freely until "--".
bool ParseOptions(const std::vector<std::string>& args, TOptions* o, std::string* error) {
  bool optionsEnd = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    // An empty argument and a lone "-" count as inputs, as does everything after "--", which is
    // how a file whose name starts with '-' can be given.
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      o->Inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    // Just the long form is split at '='. The first '=' counts, so --sys=A=b gives the value A=b,
    // and -h=x is looked up whole and found unknown.
    const size_t eq = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
    // Kept apart from the value itself so that --out= passes an empty value, while --out takes the
    // next argument.
    const bool inlineValue = eq != std::string::npos;
    std::string value = inlineValue ? a.substr(eq + 1) : std::string();
    if (inlineValue) a.resize(eq);
    const TOptionRow* row = FindOption(a);
    if (!row) return Fail(error, "unknown option " + a);
    if (!row->Value && inlineValue) return Fail(error, "option " + a + " takes no value");
    if (row->Value && !inlineValue) {
      if (i + 1 >= args.size()) return Fail(error, "option " + a + " needs a value");
      // The next argument is taken whatever it looks like: --grep --raw searches for the text
      // --raw. Advancing i keeps the loop from reading it again as an option.
      value = args[++i];
    }
    if (!row->Apply(o, value, error)) return false;
  }
  // These two need no updates, so the demand for inputs and the other combination rules are passed
  // over.
  if (o->Help || o->Version) return true;
  return CheckCombination(o, error);
}

}  // namespace qx5host
