// The comparison with an earlier output folder.
#include "Compare.h"

#include <filesystem>
#include <system_error>

#include "OutFolder.h"
#include "Paths.h"
#include "Text.h"
#include "XmlDocs.h"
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

// The file a documents column names for `kind`: "" for an empty document.
std::string DocumentFile(const std::string& documents, const std::string& kind) {
  const std::string key = kind + "=";
  size_t at = documents.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  const size_t end = documents.find(' ', at);
  const std::string name = documents.substr(at, end == std::string::npos ? std::string::npos : end - at);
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

// A value of 61 characters becomes its first 57 plus "...", 60 in all; up to 60 it stays whole.
std::string Shorten(const std::string& s) { return s.size() > 60 ? s.substr(0, 57) + "..." : s; }

std::vector<std::string> Differences(const TEarlier& e, const TTitleCommand& c) {
  std::vector<std::string> found;
  for (const char* kind : {"send", "itv"}) {
    size_t more = 0;
    const std::string& before = std::string(kind) == "send" ? e.Send : e.Itv;
    const std::string& now = std::string(kind) == "send" ? c.SendTitle : c.ItvTitle;
    for (const TDifference& d : AllDifferences(before, now, kDifferencesListed, &more))
      found.push_back(zqn::Format("%s %s: \"%s\" before, \"%s\" now", kind, d.Path, Shorten(d.Left), Shorten(d.Right)));
    if (more) found.push_back(zqn::Format("%s: %s more", kind, Counted(more, "difference")));
  }
  return found;
}

}  // namespace

TComparison CompareWithFolder(std::vector<TOutcome>* outcomes, const std::string& dir) {
  TComparison c;
  std::vector<TIndexRow> rows;
  const bool indexed = ReadIndex(JoinedPath(dir, "index.tsv"), &rows);
  if (indexed && rows.size() != outcomes->size()) {
    c.CountNote = zqn::Format("%s holds %s, this replay has %u", dir, Counted(rows.size(), "update"),
                              static_cast<unsigned>(outcomes->size()));
  }
  for (TOutcome& o : *outcomes) {
    if (o.State == TState::NotFed) continue;
    TEarlier e;
    if (!indexed) e = FromStem(dir, o.OutStem);
    else if (o.Seq >= 1 && o.Seq <= rows.size()) e = FromRow(dir, rows[o.Seq - 1]);
    const TTitleCommand* cmd = o.Command();
    if (e.Known && !cmd != !e.Delivered) {
      o.Differences = {cmd ? "no command in the earlier replay" : "not delivered in this replay"};
    } else if (e.Known && cmd) {
      o.Differences = Differences(e, *cmd);
    }
    o.Differs = !o.Differences.empty();
    if (!o.Shown) continue;
    std::string verdict;
    if (!e.Known) {
      verdict = "missing in " + dir;
      ++c.Missing;
    } else if (o.Differs) {
      verdict = "differs: " + o.Differences.front();
      ++c.Differ;
    } else {
      verdict = "same";
      ++c.Same;
    }
    c.Lines.push_back(zqn::Format("%3u  %s  %s", o.Seq, PadRight(o.Update->Name, 30), verdict));
    for (size_t k = 1; k < o.Differences.size(); ++k) c.Lines.push_back(std::string(37, ' ') + o.Differences[k]);
  }
  return c;
}

}  // namespace qx5host
