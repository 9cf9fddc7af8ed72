// The comparison with an earlier output folder.
#include "Compare.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "OutFolder.h"
#include "Paths.h"
#include "Text.h"
#include "XmlDocs.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

namespace {

// One earlier document: false when the folder has none for this stem.
bool EarlierDocument(const std::string& dir, const std::string& stem, const char* kind,
                     const std::map<std::string, std::string>& indexDocs, std::string* text) {
  // A file on disk wins over the index; the index is asked only when there is no such file, to
  // tell an empty document from an absent one.
  const std::string p = JoinedPath(dir, stem + "." + kind + ".xml");
  std::error_code ec;
  if (fs::is_regular_file(PathOf(p), ec)) {
    text->clear();
    ReadWholeFile(p, text);  // a file that cannot be read compares as empty
    return true;
  }
  auto it = indexDocs.find(stem);
  if (it != indexDocs.end() && it->second.find(std::string(kind) + "=empty") != std::string::npos) {
    text->clear();
    return true;
  }
  return false;
}

// A value of 61 characters becomes its first 57 plus "...", 60 in all; up to 60 it stays whole.
std::string Shorten(const std::string& s) { return s.size() > 60 ? s.substr(0, 57) + "..." : s; }

}  // namespace

// Each outcome that was fed adds one line and raises exactly one of the three counters, so their
// sum equals the number of lines.
TComparison CompareWithFolder(const std::vector<TOutcome>& outcomes, const std::string& dir) {
  TComparison c;
  std::vector<TIndexRow> rows;
  std::map<std::string, std::string> indexDocs;  // stem -> documents column
  // Without a readable index the map stays empty, and only files on disk count as earlier
  // documents.
  if (ReadIndex(JoinedPath(dir, "index.tsv"), &rows)) {
    for (const TIndexRow& r : rows) {
      // The stem is taken from the itv entry: "itv=0007.itv.xml" gives "0007", and whatever
      // follows the suffix is cut off with it.
      const size_t eq = r.Documents.find("itv=");
      std::string stem = eq == std::string::npos ? "" : r.Documents.substr(eq + 4);
      const size_t dot = stem.find(".itv.xml");
      if (dot != std::string::npos) stem.resize(dot);
      if (!stem.empty()) indexDocs[stem] = r.Documents;
    }
  }
  for (const TOutcome& o : outcomes) {
    if (o.State == TState::NotFed) continue;
    const TTitleCommand* cmd = o.Command();
    std::string verdict;
    bool missing = false;
    std::string firstDiff;
    for (const char* kind : {"send", "itv"}) {
      std::string earlier;
      if (!EarlierDocument(dir, o.OutStem, kind, indexDocs, &earlier)) {
        // An absent earlier document counts as missing only if this replay delivered one; when
        // neither side has any, the verdict is "same".
        missing = missing || cmd;
        continue;
      }
      if (!cmd) {
        if (firstDiff.empty()) firstDiff = "not delivered in this replay";
        continue;
      }
      // The send document is compared first, so its difference is the one shown when both differ.
      const TDifference d = CompareXml(earlier, std::string(kind) == "send" ? cmd->SendTitle : cmd->ItvTitle);
      if (!d.Same && firstDiff.empty())
        firstDiff = zqn::Format("%s %s: \"%s\" before, \"%s\" now", kind, d.Path, Shorten(d.Left), Shorten(d.Right));
    }
    // A difference outranks a missing document: if send is absent and itv differs, the update
    // counts under Differ only.
    if (!firstDiff.empty()) {
      verdict = "differs: " + firstDiff;
      ++c.Differ;
    } else if (missing) {
      verdict = "missing in " + dir;
      ++c.Missing;
    } else {
      verdict = "same";
      ++c.Same;
    }
    c.Lines.push_back(zqn::Format("%3u  %s  %s", o.Seq, PadRight(o.Update->Name, 30), verdict));
  }
  return c;
}

}  // namespace qx5host
