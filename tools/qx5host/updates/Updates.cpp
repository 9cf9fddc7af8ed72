// Finding and reading update files.
#include "updates/Updates.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/Paths.h"
#include "common/Xml.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

namespace {

// Turns command-line names into a list of update files, and each file into a TUpdate.
// CollectUpdateFiles expands folders and wildcards; ReadUpdate then takes one path, decodes its
// bytes to UTF-16, converts that to UTF-8 and parses the UTF-8 for the guid, time and tables.
// UpdateFromText joins at the parsing step with a text already in memory. A text that is not
// well-formed keeps the parser's message, and its time and tables are scanned from the raw
// characters instead. SourceLine later maps a line of the text back to the file it came from.
bool HasXmlExtension(const fs::path& p) {
  std::string ext = TextOf(p.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xml";
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Counts the bytes that must follow the lead byte: 0x41 gives 0, 0xC3 gives 1, 0xE2 gives 2
    // and 0xF0 gives 3. A continuation byte in this place, or 0xF8 and above, gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters. The length test keeps the
    // loop below inside the string: a lead byte that needs two more with only two bytes left,
    // itself included, fails because 2 <= 2.
    if (extra < 0 || (extra == 1 && c < 0xC2) || s.size() - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Text of a file as the host would hold it: UTF-16 with a byte-order mark (little or big
// endian), else UTF-8 with its mark removed. `encoding` and `bom` say which it was.
std::u16string DecodeText(const std::string& bytes, std::string* encoding, bool* bom) {
  auto u16 = [&](size_t from, bool bigEndian) {
    std::u16string s;
    // Bytes are taken in pairs, so an odd last byte is dropped. The pair 3C 00 is '<' in little
    // endian order.
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
      unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      s.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return s;
  };
  *bom = true;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    *encoding = "UTF-16LE";
    return u16(2, false);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    *encoding = "UTF-16BE";
    return u16(2, true);
  }
  // "<?" written as UTF-16LE: a file saved as UTF-16 without its mark.
  if (bytes.size() >= 4 && bytes.compare(0, 4, std::string("<\0?\0", 4)) == 0) {
    *bom = false;
    *encoding = "UTF-16LE";
    return u16(0, false);
  }
  const bool utf8Bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  *bom = utf8Bom;
  const std::string text = utf8Bom ? bytes.substr(3) : bytes;
  *encoding = IsUtf8(text) ? "UTF-8" : "not UTF-8";
  // The conversion runs whatever IsUtf8 said; the encoding is only recorded for the caller and
  // does not stop the reading.
  return zqn::platform::Utf8ToUtf16(text);
}

// The text with the encoding named in its XML declaration left out.
std::string WithoutEncodingDeclaration(const std::string& text) {
  const size_t end = text.compare(0, 5, "<?xml") == 0 ? text.find("?>") : std::string::npos;
  // Searching backwards from the "?>" keeps the match inside the declaration, so an encoding
  // attribute further down in the document is left alone.
  const size_t at = end == std::string::npos ? end : text.rfind(" encoding=", end);
  if (at == std::string::npos) return text;
  // The inner search finds the opening quote and the outer one the closing quote: <?xml
  // version="1.0" encoding="x"?> becomes <?xml version="1.0"?>.
  const size_t close = text.find_first_of("\"'", text.find_first_of("\"'", at) + 1);
  return close == std::string::npos || close > end ? text : text.substr(0, at) + text.substr(close + 1);
}

// The value of the first `name="..."` in a text that is not well-formed, entities of
// the five XML characters decoded; "" when there is none.
std::string ScannedValue(const std::string& text, const std::string& opening, size_t* from) {
  // `from` is both input and output: it moves to the value's closing quote, where the next search
  // starts, or to npos when no complete value is left, which ends the caller's loop.
  const size_t at = text.find(opening, *from);
  if (at == std::string::npos) return *from = std::string::npos, "";
  const size_t begin = at + opening.size(), end = text.find('"', begin);
  *from = end;
  if (end == std::string::npos) return "";
  std::string v = text.substr(begin, end - begin);
  // The ampersand has to come last: "&amp;lt;" then becomes the text "&lt;", whereas decoding it
  // first would turn it into '<'.
  for (const auto& [entity, c] : {std::pair<const char*, char>{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
                                  {"&apos;", '\''}, {"&amp;", '&'}}) {
    for (size_t p; (p = v.find(entity)) != std::string::npos;) v.replace(p, std::string(entity).size(), 1, c);
  }
  return v;
}

// What can still be read of an update that is not well-formed: the till's time and the
// tables, from the lines that hold them, so that the filters need not hide it.
void ScanUnreadable(TUpdate* u) {
  size_t from = 0;
  u->Time = ScannedValue(u->Text, " DateTime=\"", &from);
  // Each opening is searched from the start of the text, so Tables is grouped by kind here and not
  // in the order of the lines.
  for (const char* opening : {" orderName=\"", "<Table name=\"", "<FromTable name=\"", "<ToTable name=\""}) {
    for (from = 0; from != std::string::npos;) {
      std::string v = ScannedValue(u->Text, opening, &from);
      if (from == std::string::npos) break;
      // Among these openings only " orderName=" has 'o' as its second character. The first value
      // that is not empty becomes the order's name.
      if (opening[1] == 'o' && u->Table.empty()) u->Table = v;
      u->Tables.push_back(std::move(v));
    }
  }
}

// The tables an update speaks of: its order's (name and table), those of a transfer's
// two orders, and the tables an order edit moved it between.
void ReadTables(xmlNodePtr root, TUpdate* u) {
  // A document without a root gives no tables. Only direct children of the root are looked at.
  for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
    const bool order = IsElement(c, "Order"), other = IsElement(c, "FromOrder") || IsElement(c, "ToOrder");
    if (order || other) {
      // A transfer's FromOrder and ToOrder go into Tables alone, so Table and TableName speak only
      // of a plain Order.
      if (order) u->Table = AttrOf(c, "orderName");
      u->Tables.push_back(AttrOf(c, "orderName"));
      for (xmlNodePtr t : ChildElements(c, "Table")) {
        if (order) u->TableName = AttrOf(t, "name");
        u->Tables.push_back(AttrOf(t, "name"));
      }
    } else if (IsElement(c, "Item")) {
      for (const char* moved : {"FromTable", "ToTable"})
        for (xmlNodePtr t : ChildElements(c, moved)) u->Tables.push_back(AttrOf(t, "name"));
    }
  }
}

// What the replay reads of the root element: its Situation (into `situation`), guid,
// DateTime and the tables. False with the parser's message when the text is not XML.
bool ReadRootAttributes(TUpdate* u, std::string* situation) {
  // The text is UTF-8 here, whatever its declaration says of the file it came from; a
  // parser without that encoding refuses the declaration itself, so it is read without.
  xmlDocPtr doc = ParseXml(u->Text, 0, "UTF-8");
  // The parser's last error is asked for only after a failure. Only an unsupported encoding is
  // worth a second attempt, since leaving out the declaration cures no other error.
  const xmlError* refused = doc ? nullptr : xmlGetLastError();
  if (refused && refused->code == XML_ERR_UNSUPPORTED_ENCODING)
    doc = ParseXml(WithoutEncodingDeclaration(u->Text), 0, "UTF-8");
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    // libxml2 ends its messages with a newline, which is trimmed below so that ParseError fits
    // inside a line of a report.
    u->ParseError = e && e->message ? zqn::Format("line %d: %s", e->line, e->message) : "not well-formed";
    while (!u->ParseError.empty() && (u->ParseError.back() == '\n' || u->ParseError.back() == ' ')) u->ParseError.pop_back();
    ScanUnreadable(u);
    return false;
  }
  xmlNodePtr root = xmlDocGetRootElement(doc);
  *situation = AttrOf(root, "Situation");
  u->Guid = AttrOf(root, "guid");
  u->Time = AttrOf(root, "DateTime");
  ReadTables(root, u);
  // The values read above are held in strings of the update by now. The root points into the freed
  // document, so from here on it may only be compared with null.
  xmlFreeDoc(doc);
  return root != nullptr;
}

// The file name alone does not decide: index.tsv must begin with exactly this header, so a folder
// with some other index.tsv is treated as an ordinary one. A change to the header a replay writes
// has to be made here too.
bool IsReplayFolder(const fs::path& folder) {
  std::string index;
  const std::string header = "update\tsituation\tfile\tdelivered\t";
  return ReadWholeFile(TextOf(folder / "index.tsv"), &index) && index.compare(0, header.size(), header) == 0;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Names compare as text, not as numbers: "10-1.xml" comes before "9-1.xml", while "009-1.xml"
// comes before "010-1.xml".
void SortByFileName(std::vector<fs::path>* paths) {
  std::sort(paths->begin(), paths->end(),
            [](const fs::path& x, const fs::path& y) { return TextOf(x.filename()) < TextOf(y.filename()); });
}

bool IsWildcard(const std::string& name) {
  return !zqn::platform::kPosixSystem && FileNameOf(name).find_first_of("*?") != std::string::npos;
}

// Lets '?' and the growing '*' step over whole characters. A stray continuation byte counts as
// one, so the matching always moves forward.
size_t Utf8Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

}  // namespace

bool MatchesWildcard(const std::string& pattern, const std::string& name) {
  const auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Classic backtracking over the last '*': at most one position to go back to.
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    const size_t len = Utf8Length(static_cast<unsigned char>(name[n]));
    if (p < pattern.size() && pattern[p] == '*') {
      // The star matches nothing at first; starP and starN remember where to resume if the rest
      // does not fit.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += len;
    } else if (p < pattern.size() && fold(pattern[p]) == fold(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      // The last star takes one more character and the rest of the pattern is tried again. For
      // "*-5.xml" and "a-5-5.xml", the first "-5" fits but '.' then meets '-', so the star grows
      // until it holds "a-5".
      p = starP + 1;
      starN += Utf8Length(static_cast<unsigned char>(name[starN]));
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so anything left in the pattern apart from stars means no match.
  return p == pattern.size();
}

std::vector<std::string> CollectUpdateFiles(const std::vector<std::string>& args, std::vector<std::string>* errors,
                                            std::vector<std::string>* nothingFound) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (IsWildcard(a)) {
      const fs::path folder = PathOf(a).parent_path();
      const std::string pattern = FileNameOf(a);
      std::vector<fs::path> found;
      // A bare "*.xml" has no folder part, so the current folder is listed, yet the results stay
      // "a.xml" without a leading "./".
      for (const fs::directory_entry& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
        if (e.is_regular_file(ec) && MatchesWildcard(pattern, TextOf(e.path().filename())))
          found.push_back(folder / e.path().filename());
      }
      if (ec) errors->push_back(zqn::Format("%s: cannot list the folder: %s", a, ec.message()));
      else if (found.empty()) nothingFound->push_back(zqn::Format("no file matches %s", a));
      // The sorting covers the files of this one argument; the arguments themselves keep the order
      // given.
      SortByFileName(&found);
      for (const fs::path& p : found) files.push_back(TextOf(p));
    } else if (fs::is_directory(PathOf(a), ec)) {
      std::vector<fs::path> found;
      const bool replayed = IsReplayFolder(PathOf(a));
      for (const fs::directory_entry& e : fs::directory_iterator(PathOf(a), ec)) {
        if (!e.is_regular_file(ec) || !HasXmlExtension(e.path())) continue;
        if (!replayed || EndsWith(TextOf(e.path().filename()), ".update.xml")) found.push_back(e.path());
      }
      if (ec) errors->push_back(zqn::Format("%s: cannot list the folder: %s", a, ec.message()));
      else if (found.empty() && replayed)
        nothingFound->push_back(a + " is the output folder of a replay and holds no recovered updates (*.update.xml)");
      else if (found.empty()) nothingFound->push_back(a + " holds no update files (*.xml)");
      SortByFileName(&found);
      for (const fs::path& p : found) files.push_back(TextOf(p));
    } else {
      // Files, also ones that turn out unreadable: reading them reports the error.
      files.push_back(a);
    }
  }
  return files;
}

bool SituationFromFileName(const std::string& name, int32_t* situation) {
  // Only the first dash counts: "007-5-close.xml" gives 5, while "till-a-5.xml" gives nothing,
  // because a letter follows its first dash.
  size_t dash = name.find('-');
  if (dash == std::string::npos) return false;
  size_t end = dash + 1;
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  return end > dash + 1 && ParseInt32(name.substr(dash + 1, end - dash - 1), situation);
}

bool ReadUpdate(const std::string& path, TUpdate* update, std::string* error) {
  update->Path = path;
  update->Name = FileNameOf(path);
  std::error_code ec;
  // A folder is caught before the read so that its message says what is wrong with the path.
  if (fs::is_directory(PathOf(path), ec)) {
    *error = zqn::Format("%s: cannot read the update: it is a folder", path);
    return false;
  }
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *error = zqn::Format("%s: cannot read the update: %s", path,
                         fs::exists(PathOf(path), ec) ? "access denied or read error" : "no such file");
    return false;
  }
  update->Xml = DecodeText(bytes, &update->Encoding, &update->Bom);
  // The UTF-8 text is made from the UTF-16 one and not from the bytes, so both hold the same text
  // without the mark, whatever the file's encoding was.
  update->Text = zqn::platform::Utf16ToUtf8(update->Xml);
  std::string situationAttr;
  // This runs even when the file name will supply the situation, because it also fills the guid,
  // time and tables. A malformed text with a numbered name is therefore still accepted, with
  // ParseError set.
  bool isXml = ReadRootAttributes(update, &situationAttr);

  std::string base = update->Name;
  size_t dot = base.rfind('.');
  // A dot at the very start is no extension, so a name like ".xml" stays whole instead of leaving
  // an empty base.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  if (SituationFromFileName(update->Name, &update->Situation)) {
    // The stem ends after the digits: in "007-5-close.xml" the dash is at 3, `end` runs from 4 to
    // 5, and the stem is "007-5".
    size_t end = update->Name.find('-') + 1;
    while (end < update->Name.size() && std::isdigit(static_cast<unsigned char>(update->Name[end]))) ++end;
    update->Stem = update->Name.substr(0, end);
    return true;
  }
  if (!isXml) {
    *error = zqn::Format("%s: no situation code: the file name has no number after a '-' and the text is not XML", path);
    return false;
  }
  if (!ParseInt32(situationAttr, &update->Situation)) {
    *error = zqn::Format("%s: no situation code: the file name has no number after a '-' and the root element "
                         "has no numeric Situation attribute; name it like 007-5-close.xml", path);
    return false;
  }
  // The code is added to the stem because the name lacks it: "close.xml" with Situation 5 gives
  // "close-5".
  update->Stem = zqn::Format("%s-%d", base, update->Situation);
  return true;
}

TUpdate UpdateFromText(const std::string& name, const std::string& stem, int32_t situation, const std::string& utf8) {
  TUpdate u;
  u.Path = u.Name = name;
  u.Stem = stem;
  u.Situation = situation;
  u.Text = utf8;
  u.Xml = zqn::platform::Utf8ToUtf16(utf8);
  u.Encoding = IsUtf8(utf8) ? "UTF-8" : "not UTF-8";
  std::string ignored;
  // The caller's situation stands, so the one in the root element is read and dropped. A text that
  // does not parse still gives an update, with ParseError set.
  ReadRootAttributes(&u, &ignored);
  return u;
}

int SourceLine(const TUpdate& u, int n, std::string* file) {
  if (u.LogName.empty()) {
    *file = u.Name;
    return n;
  }
  *file = u.LogName;
  return u.LogLine + n - 1 + (n > 2 ? u.RemovedLines : 0);
}

}  // namespace qx5host
