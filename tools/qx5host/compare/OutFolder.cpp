// The output folder.
#include "compare/OutFolder.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "replay/Outcome.h"
#include "common/Paths.h"
#include "common/Xml.h"
#include "common/Text.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

namespace {

// Prepares, fills and indexes the folder that a replay writes to. PrepareOutFolder has to succeed
// before WriteOutFolder, which does not create the folder itself. WriteOutFolder stores the
// documents of the shown outcomes and lists them in index.tsv, which ReadIndex turns back into
// rows. IndexText and ReadIndex must agree on column order, header and escaping, and a new kind of
// output file also needs its name in IsToolFile, or a later run will not recognise it.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ReadIndex knows an index by this exact line, so a change of columns needs the old header kept
// beside it for folders already written.
const char kIndexHeader[] = "update\tsituation\tfile\tdelivered\tdocuments\ttime";
// The index of a replay before the till's time was kept.
const char kEarlierIndexHeader[] = "update\tsituation\tfile\tdelivered\tdocuments";

// A field of the index holds no tab or line end of its own: a file name may.
std::string Escaped(const std::string& field) {
  std::string r;
  for (char c : field) {
    // The backslash is doubled so that a name holding a backslash and a "t" stays distinct from
    // one holding a tab.
    if (c == '\\') r += "\\\\";
    else if (c == '\t') r += "\\t";
    else if (c == '\n') r += "\\n";
    else if (c == '\r') r += "\\r";
    else r += c;
  }
  return r;
}

std::string Unescaped(const std::string& field) {
  std::string r;
  for (size_t i = 0; i < field.size(); ++i) {
    const char next = i + 1 < field.size() ? field[i + 1] : '\0';
    // A backslash that starts no known escape is kept as it is, also at the end of the field,
    // where next is '\0'.
    if (field[i] != '\\' || (next != '\\' && next != 't' && next != 'n' && next != 'r')) {
      r += field[i];
      continue;
    }
    r += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    // Skips the second character of the escape; otherwise the second of two backslashes would be
    // read again as the start of another.
    ++i;
  }
  return r;
}

}  // namespace

bool IsToolFile(const std::string& n) {
  // The ending alone decides, whatever the stem, and each name accepted here is one that
  // PrepareOutFolder removes when force is set.
  for (const char* tail : {".cmd.xml", ".send.xml", ".itv.xml", ".update.xml"})
    if (EndsWith(n, tail)) return true;
  for (const char* name : {"index.tsv", "errors.log", "errors.log.1", "title.log", "title.full_log", "title.tx1",
                           "title.tx2", "title.full_log.tx1", "title.full_log.tx2", "replay.html"})
    if (n == name) return true;
  return false;
}

bool PrepareOutFolder(const std::string& dir, bool force, std::string* error) {
  std::error_code ec;
  const fs::path folder = PathOf(dir);
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      *error = zqn::Format("cannot create the output folder %s: %s", dir, ec.message());
      return false;
    }
    return true;
  }
  if (!fs::is_directory(folder, ec)) {
    *error = zqn::Format("the output folder %s is a file; name a folder", dir);
    return false;
  }
  // The files are collected before anything is removed, so a refusal without force leaves the
  // folder untouched, and it does not change while it is being listed. Subfolders are neither
  // entered nor removed.
  std::vector<fs::path> earlier;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && IsToolFile(TextOf(e.path().filename()))) earlier.push_back(e.path());
  if (ec) {
    *error = zqn::Format("cannot list the output folder %s: %s", dir, ec.message());
    return false;
  }
  // Files that do not look like the tool's own are no obstacle and stay where they are.
  if (earlier.empty()) return true;
  if (!force) {
    *error = zqn::Format("the output folder %s holds %s of an earlier replay (%s); name a new folder, or add --force "
                         "to remove them first", dir,
                         earlier.size() == 1 ? std::string("1 file") : std::to_string(earlier.size()) + " files",
                         TextOf(earlier.front().filename()));
    return false;
  }
  for (const fs::path& p : earlier) {
    if (!fs::remove(p, ec) || ec) {
      *error = zqn::Format("cannot remove %s: %s", TextOf(p), ec.message());
      return false;
    }
  }
  return true;
}

std::string IndexText(const std::vector<TIndexRow>& rows) {
  std::string t = std::string(kIndexHeader) + "\n";
  // Delivered and Time are written unescaped, so they must hold no tab or line end, which would
  // break the row.
  for (const TIndexRow& r : rows)
    t += zqn::Format("%u\t%d\t%s\t%s\t%s\t%s\n", r.Seq, r.Situation, Escaped(r.File), r.Delivered, Escaped(r.Documents),
                     r.Time);
  return t;
}

bool ReadIndex(const std::string& path, std::vector<TIndexRow>* rows) {
  std::string text, line;
  if (!ReadWholeFile(path, &text)) return false;
  std::istringstream in(text);
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The header fixes the number of columns for all rows; 0 stands for a header that is neither of
  // the two.
  const size_t columns = line == kIndexHeader ? 6 : line == kEarlierIndexHeader ? 5 : 0;
  if (columns == 0) return false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string field; std::getline(s, field, '\t');) f.push_back(field);
    // getline yields no field after a final tab: a row of six columns with an empty time splits
    // into five, and this restores the sixth.
    if (f.size() == columns - 1) f.push_back("");  // an empty last field
    int32_t seq = 0, situation = 0;
    // One bad row, even a blank line, rejects the whole index; rows read before it remain in
    // *rows, so the caller should use them only on true.
    if (f.size() != columns || !ParseInt32(f[0], &seq) || !ParseInt32(f[1], &situation)) return false;
    rows->push_back({static_cast<unsigned>(seq), situation, Unescaped(f[2]), f[3], Unescaped(f[4]), columns == 6 ? f[5] : ""});
  }
  return true;
}

namespace {

std::string DocumentsColumn(const TOutcome& o) {
  const TTitleCommand* c = o.Command();
  // "-" means that no command came, while "empty" below means that one came without that document.
  if (!c) return "-";
  // The names and the tests for empty must match those in WriteOutFolder, or the index would name
  // files that were not written.
  return std::string("send=") + (c->SendTitle.empty() ? "empty" : o.OutStem + ".send.xml") +
         " itv=" + (c->ItvTitle.empty() ? "empty" : o.OutStem + ".itv.xml");
}

}  // namespace

void WriteOutFolder(const std::string& dir, bool withUpdates, bool raw, const std::vector<TOutcome>& outcomes) {
  auto write = [&](const std::string& name, const std::string& bytes) {
    return WriteWholeFile(JoinedPath(dir, name), bytes);
  };
  std::vector<TIndexRow> rows;
  bool ok = true;
  for (const TOutcome& o : outcomes) {
    if (!o.Shown) continue;
    rows.push_back({o.Seq, o.Update->Situation, o.Update->Name, StateWord(o.State), DocumentsColumn(o), o.Update->Time});
    // The write stands before "&& ok" so that it is still tried after an earlier failure; the
    // other order would skip all later files.
    if (withUpdates) ok = write(o.OutStem + ".update.xml", o.Update->Text) && ok;
    const TTitleCommand* c = o.Command();
    // An update without a command still has its row in the index, but no command or title files.
    if (!c) continue;
    ok = write(o.OutStem + ".cmd.xml", c->Request) && ok;
    // An empty document gets no file; its "empty" in the index tells this apart from a file that
    // was lost.
    if (!c->SendTitle.empty())
      ok = write(o.OutStem + ".send.xml", raw ? c->SendTitle : IndentedXml(c->SendTitle)) && ok;
    if (!c->ItvTitle.empty())
      ok = write(o.OutStem + ".itv.xml", raw ? c->ItvTitle : IndentedXml(c->ItvTitle)) && ok;
  }
  ok = write("index.tsv", IndexText(rows)) && ok;
  if (!ok) std::cerr << "qx5host: cannot write all files into " << dir << "\n";
}

}  // namespace qx5host
