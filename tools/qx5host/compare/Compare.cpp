// The comparison with an earlier output folder.
#include "compare/Compare.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "compare/OutFolder.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "compare/Differences.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

namespace {

// What the earlier replay holds for one update.
struct TEarlier {
  bool Known = false;      // the folder holds this update
  bool Delivered = false;  // it had a command
  std::string Send, Itv;
};

// The file a documents column ("send=NAME itv=NAME") names for `kind`: "" for an empty
// document. A name may hold blanks: the send name ends where " itv=" begins.
std::string DocumentFile(const std::string& documents, const std::string& kind) {
  const size_t itv = documents.rfind(" itv=");
  if (documents.compare(0, 5, "send=") != 0 || itv == std::string::npos) return "";
  const std::string name = kind == "send" ? documents.substr(5, itv - 5) : documents.substr(itv + 5);
  return name == "empty" ? "" : name;
}

std::string ReadDocument(const std::string& dir, const std::string& name) {
  std::string text;
  if (!name.empty()) ReadWholeFile(JoinedPath(dir, name), &text);  // a file that cannot be read compares as empty
  return text;
}

// The row's documents; a document the index names whose file is gone leaves the update
// missing from the folder.
TEarlier FromRow(const std::string& dir, const TIndexRow& r) {
  TEarlier e;
  e.Known = true;
  e.Delivered = r.Documents != "-";
  for (const char* kind : {"send", "itv"}) {
    const std::string name = DocumentFile(r.Documents, kind);
    std::error_code ec;
    if (!name.empty() && !fs::is_regular_file(PathOf(JoinedPath(dir, name)), ec)) e.Known = false;
    (std::string(kind) == "send" ? e.Send : e.Itv) = ReadDocument(dir, name);
  }
  return e;
}

// A folder of <stem>.send.xml and <stem>.itv.xml files.
TEarlier FromStem(const std::string& dir, const std::string& stem) {
  TEarlier e;
  std::error_code ec;
  const std::string send = stem + ".send.xml", itv = stem + ".itv.xml";
  const bool hasSend = fs::is_regular_file(PathOf(JoinedPath(dir, send)), ec);
  const bool hasItv = fs::is_regular_file(PathOf(JoinedPath(dir, itv)), ec);
  // Every update gets an ITV document: without one the folder does not hold the update.
  e.Known = e.Delivered = hasItv;
  if (hasSend) e.Send = ReadDocument(dir, send);
  if (hasItv) e.Itv = ReadDocument(dir, itv);
  return e;
}

std::string Shorten(const std::string& s) { return s.size() > 60 ? s.substr(0, 57) + "..." : s; }

// The shape of a value that belongs to the day rather than to the stylesheets: a date,
// a time of day, both, or an id ("{...}"); "" for any other value.
std::string DayShape(const std::string& v) {
  std::string shape;
  for (char c : v) shape += std::isxdigit(static_cast<unsigned char>(c)) ? '9' : c;
  if (v.size() == 38 && v.front() == '{' && v.back() == '}' && shape == "{99999999-9999-9999-9999-999999999999}") return "id";
  for (const char* s : {"9999-99-99", "99:99:99", "9999-99-99T99:99:99", "9999-99-99 99:99:99"})
    if (shape == s) return s;
  return "";
}

// The differences of one update, those of the day's dates, times and ids counted apart:
// against a reference of another day they are most of them.
struct TUpdateDifferences {
  std::vector<std::string> Real;
  size_t OfTheDay = 0;
};

TUpdateDifferences Differences(const TEarlier& e, const TTitleCommand& c) {
  TUpdateDifferences found;
  for (const char* kind : {"send", "itv"}) {
    size_t more = 0, listed = 0;
    const std::string& before = std::string(kind) == "send" ? e.Send : e.Itv;
    const std::string& now = std::string(kind) == "send" ? c.SendTitle : c.ItvTitle;
    for (const TDifference& d : AllDifferences(before, now, static_cast<size_t>(-1), &more)) {
      const std::string shape = DayShape(d.Left);
      if (!shape.empty() && shape == DayShape(d.Right)) {
        ++found.OfTheDay;
      } else if (++listed <= kDifferencesListed) {
        found.Real.push_back(zqn::Format("%s %s: \"%s\" before, \"%s\" now", kind, d.Path, Shorten(d.Left), Shorten(d.Right)));
      }
    }
    if (listed > kDifferencesListed)
      found.Real.push_back(zqn::Format("%s: %s more", kind, Counted(listed - kDifferencesListed, "difference")));
  }
  return found;
}

// The index's rows by their update number, "" in `note` when it reads; without an index
// `rows` stays empty and the folder is taken by file names.
bool IndexRows(const std::string& dir, std::map<unsigned, TIndexRow>* rows, std::string* note) {
  std::vector<TIndexRow> read;
  const std::string path = JoinedPath(dir, "index.tsv");
  std::error_code ec;
  if (!fs::exists(PathOf(path), ec)) return false;
  if (!ReadIndex(path, &read)) {
    *note = path + " is not an index this tool can read, so the updates are paired by their file names; "
                   "make the reference again with --out";
    return false;
  }
  for (const TIndexRow& r : read) (*rows)[r.Seq] = r;
  return true;
}

}  // namespace

TComparison CompareWithFolder(std::vector<TOutcome>* outcomes, const std::string& dir) {
  TComparison c;
  std::map<unsigned, TIndexRow> rows;
  const bool indexed = IndexRows(dir, &rows, &c.IndexNote);
  size_t compared = 0;
  for (TOutcome& o : *outcomes) {
    if (o.State == TState::NotFed) continue;
    compared += o.Shown;
    TEarlier e;
    if (!indexed) e = FromStem(dir, o.OutStem);
    else if (rows.count(o.Seq)) e = FromRow(dir, rows.at(o.Seq));
    const TTitleCommand* cmd = o.Command();
    TUpdateDifferences found;
    if (e.Known && !cmd != !e.Delivered) {
      found.Real = {cmd ? "no command in the earlier replay" : "not delivered in this replay"};
    } else if (e.Known && cmd) {
      found = Differences(e, *cmd);
    }
    o.Differs = !found.Real.empty();
    o.Differences = found.Real;
    if (found.OfTheDay)
      o.Differences.push_back(zqn::Format("and %s of the day's dates, times and ids", Counted(found.OfTheDay, "difference")));
    if (!o.Shown) continue;
    std::string verdict;
    if (!e.Known) {
      verdict = "missing in " + dir;
      ++c.Missing;
    } else if (o.Differs) {
      verdict = "differs: " + o.Differences.front();
      ++c.Differ;
    } else if (found.OfTheDay) {
      verdict = zqn::Format("same but for the day's dates, times and ids (%u)", static_cast<unsigned>(found.OfTheDay));
      ++c.SameButDay;
    } else {
      verdict = "same";
      ++c.Same;
    }
    c.Lines.push_back(zqn::Format("%3u  %s  %s", o.Seq, PadRight(o.Update->Name, 30), verdict));
    for (size_t k = 1; k < o.Differences.size() && o.Differs; ++k) c.Lines.push_back(std::string(37, ' ') + o.Differences[k]);
  }
  // The reference holds the updates its replay showed: a filtered one fewer.
  if (indexed && rows.size() != compared) {
    c.CountNote = zqn::Format("%s holds %s, this replay has %u", dir, Counted(rows.size(), "update"),
                              static_cast<unsigned>(compared));
  }
  return c;
}

}  // namespace qx5host
