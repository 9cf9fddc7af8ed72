// Reading a level-2 title log.
#include "updates/LoggedUpdates.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "common/Paths.h"
#include "common/Xml.h"
#include "common/Text.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

// "dd.mm.yyyy hh:mm:ss:zzz", the time stamp that begins the plug-in's own lines.
bool StartsWithTimeStamp(const std::string& l) {
  static const char kShape[] = "99.99.9999 99:99:99:999";
  if (l.size() < sizeof(kShape) - 1) return false;
  for (size_t i = 0; i + 1 < sizeof(kShape); ++i) {
    if (kShape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(l[i])) : l[i] != kShape[i] && kShape[i] != ':')
      return false;
  }
  return true;
}

bool WellFormed(const std::string& text) {
  xmlDocPtr d = ParseXml(text);
  xmlFreeDoc(d);
  return d != nullptr;
}

// An update's text begins with its declaration followed by the root element `a`, or with
// that element itself.
bool BeginsUpdate(const std::vector<std::string>& lines, size_t i) {
  auto isRoot = [](const std::string& l) { return l.compare(0, 3, "<a ") == 0 || l.compare(0, 3, "<a>") == 0; };
  if (isRoot(lines[i])) return true;
  return lines[i].compare(0, 5, "<?xml") == 0 && i + 1 < lines.size() && isRoot(lines[i + 1]);
}

// Line `i` is the declaration of another update text.
bool NextDeclaredUpdate(const std::vector<std::string>& lines, size_t i) {
  return lines[i].compare(0, 5, "<?xml") == 0 && BeginsUpdate(lines, i);
}

std::string Joined(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string r;
  for (size_t i = from; i < to; ++i) r += lines[i] + "\r\n";
  return r;
}

// The text without the <PrevXML> element the plug-in inserted from line 3 on; `removed`
// is set to the number of lines that took.
std::string WithoutPrevXml(const std::vector<std::string>& text, int* removed) {
  *removed = 0;
  if (text.size() < 3 || text[2].compare(0, 9, "<PrevXML>") != 0) return Joined(text, 0, text.size());
  size_t end = 2;
  while (end < text.size() && text[end].find("</PrevXML>") == std::string::npos) ++end;
  if (end == text.size()) return Joined(text, 0, text.size());
  *removed = static_cast<int>(end - 1);
  std::vector<std::string> rest(text.begin(), text.begin() + 2);
  rest.insert(rest.end(), text.begin() + static_cast<std::ptrdiff_t>(end) + 1, text.end());
  return Joined(rest, 0, rest.size());
}

// How deep a line leaves the elements open before it: +1 for each start tag, -1 for each
// end tag, nothing for an empty element, a declaration or a comment. Only where the depth
// comes back to 0 can the text be a whole document, so only there is it parsed.
int DepthChange(const std::string& line) {
  int change = 0;
  for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
    const char next = at + 1 < line.size() ? line[at + 1] : '\0';
    if (next == '?' || next == '!') continue;
    if (next == '/') {
      --change;
      continue;
    }
    const size_t close = line.find('>', at);
    if (close == std::string::npos || line[close - 1] != '/') ++change;
  }
  return change;
}

// A logged update text found in the lines: where it begins, what was logged, and the
// update without the inserted previous one.
struct TLoggedText {
  size_t Line;
  std::string Logged, Update;
  int Removed;
};

// The line after the text that begins at `i`: it runs until it is one well-formed
// document, or up to the next line of the plug-in's own or the next text (a text that
// never parses is taken as it is: it is what the till sent; the plug-in logs it again
// for each attempt).
size_t EndOfText(const std::vector<std::string>& lines, size_t i) {
  std::string text;
  int depth = 0;
  size_t end = i + 1;
  for (; end <= lines.size(); ++end) {
    text += lines[end - 1] + "\r\n";
    depth += DepthChange(lines[end - 1]);
    if (depth <= 0 && lines[end - 1].find('>') != std::string::npos && WellFormed(text)) break;
    if (end < lines.size() && (StartsWithTimeStamp(lines[end]) || NextDeclaredUpdate(lines, end))) break;
  }
  return std::min(end, lines.size());
}

// The situations of the Queue lines and the update texts, in the order of the log.
void ScanTitleLog(const std::vector<std::string>& lines, std::vector<int>* situations, std::vector<TLoggedText>* texts) {
  const std::string queue = " Queue ";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (StartsWithTimeStamp(l)) {
      const size_t q = l.find(queue);
      const size_t s = l.find(", Situation ", q == std::string::npos ? 0 : q);
      int32_t situation = 0;
      if (q == 23 && s != std::string::npos && ParseInt32(l.substr(s + 12), &situation)) situations->push_back(situation);
      continue;
    }
    if (!BeginsUpdate(lines, i)) continue;
    const size_t end = EndOfText(lines, i);
    std::vector<std::string> part(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                  lines.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string logged = Joined(part, 0, part.size());
    // The same text again right after itself is the plug-in trying the update once more.
    int removed = 0;
    const std::string update = WithoutPrevXml(part, &removed);
    if (texts->empty() || texts->back().Logged != logged) texts->push_back({i + 1, logged, update, removed});
    i = end - 1;
  }
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::istringstream in(bytes);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The situation of the k-th text: its Queue line's when they pair up, else its own
// Situation attribute; 0 when neither says.
int32_t SituationOf(const std::vector<int>& situations, const std::vector<TLoggedText>& texts, size_t k,
                    const TUpdate& u) {
  if (situations.size() == texts.size()) return situations[k];
  int32_t situation = 0;
  xmlDocPtr d = ParseXml(u.Text);
  if (!d || !ParseInt32(AttrOf(xmlDocGetRootElement(d), "Situation"), &situation)) situation = 0;
  xmlFreeDoc(d);
  return situation;
}

std::string Several(size_t n, const char* one, const char* many) {
  return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

}  // namespace

bool ReadUpdatesFromTitleLog(const std::string& path, std::vector<TUpdate>* updates,
                             std::vector<std::string>* warnings, std::string* error) {
  const size_t before = updates->size();
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *error = zqn::Format("%s: cannot read the title log", path);
    return false;
  }
  const std::string name = FileNameOf(path);
  std::vector<int> situations;
  std::vector<TLoggedText> texts;
  ScanTitleLog(LinesOf(bytes), &situations, &texts);
  if (texts.empty()) {
    *error = zqn::Format("%s: no update texts in the title log; the plug-in logs them at log level 2 (its own "
                         "parameter 1)", path);
    return false;
  }
  if (situations.size() != texts.size()) {
    warnings->push_back(zqn::Format("%s: %s but %s; the situation codes are taken from the updates' own "
                                    "Situation attributes where they do not pair up", path,
                                    Several(situations.size(), "Queue line", "Queue lines"),
                                    Several(texts.size(), "update text", "update texts")));
  }
  for (size_t k = 0; k < texts.size(); ++k) {
    TUpdate u = UpdateFromText(zqn::Format("%s:%u", name, static_cast<unsigned>(texts[k].Line)), "", 0, texts[k].Update);
    u.LogName = name;
    u.LogLine = static_cast<int>(texts[k].Line);
    u.RemovedLines = texts[k].Removed;
    const int32_t situation = SituationOf(situations, texts, k, u);
    if (situation == 0) {
      warnings->push_back(zqn::Format("%s: no situation code for the update text on line %u; it is left out", path,
                                      static_cast<unsigned>(texts[k].Line)));
      continue;
    }
    u.Situation = situation;
    u.Stem = zqn::Format("%03u-%d", static_cast<unsigned>(updates->size() + 1), situation);
    updates->push_back(std::move(u));
  }
  return updates->size() > before || (*error = path + ": no update with a situation code in the title log", false);
}

bool ReadUpdatesFromTitleLogs(const std::vector<std::string>& paths, std::vector<TUpdate>* updates,
                              std::vector<std::string>* warnings, std::string* error) {
  std::string lastTime, lastPath;
  for (const std::string& p : paths) {
    const size_t before = updates->size();
    if (!ReadUpdatesFromTitleLog(p, updates, warnings, error)) return false;
    // The till's times say which log is older, whatever order they were named in.
    std::string first, last;
    for (size_t i = before; i < updates->size(); ++i) {
      const std::string& t = (*updates)[i].Time;
      if (t.empty()) continue;
      if (first.empty()) first = t;
      last = t;
    }
    if (!first.empty() && !lastTime.empty() && first < lastTime)
      warnings->push_back(zqn::Format("%s begins at %s, before the end of %s (%s): the title logs seem given newest "
                                      "first; name them oldest first (titles.tx2, titles.tx1, titles.log)",
                                      p, first, lastPath, lastTime));
    if (!last.empty()) lastTime = last, lastPath = p;
  }
  return true;
}

}  // namespace qx5host
