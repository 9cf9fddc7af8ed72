// The checks before sending.
#include "updates/Checks.h"

#include <algorithm>
#include <cctype>

#include "standart/Format.h"

namespace qx5host {

namespace {

// For n of 1 or more there is at least one line, even for an empty text, so CheckUpdate can read
// lines[0] without a test. A text that ends in a line break yields an empty last line: "a\n" gives
// "a" and "".
std::vector<std::string> FirstLines(const std::string& text, size_t n) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (lines.size() < n && at <= text.size()) {
    size_t eol = text.find('\n', at);
    std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  return lines;
}

std::string LeftTrimmed(const std::string& s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : s.substr(i);
}

// The encoding a declaration names, in lower case without '-' and '_'; "" when it names none.
std::string DeclaredEncoding(const std::string& declaration, std::string* asWritten) {
  size_t at = declaration.find("encoding");
  if (at == std::string::npos) return "";
  // Either quote may open the value, and the same character has to close it. encoding="UTF-8" sets
  // asWritten to UTF-8 and returns "utf8"; when "" is returned for want of a name or a quote,
  // asWritten is left as it was.
  at = declaration.find_first_of("\"'", at);
  if (at == std::string::npos) return "";
  const size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string::npos) return "";
  *asWritten = declaration.substr(at + 1, end - at - 1);
  std::string key;
  for (char c : *asWritten)
    if (c != '-' && c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

std::vector<std::string> CheckUpdate(const TUpdate& u, const TUpdate* before) {
  std::vector<std::string> findings;
  if (u.Text.empty()) {
    findings.push_back("the file is empty");
    return findings;
  }
  const std::vector<std::string> lines = FirstLines(u.Text, 2);
  // The declaration has to be the very start of the text: even one blank before it counts as
  // missing. compare takes a text shorter than five characters without failing.
  const bool declarationFirst = lines[0].compare(0, 5, "<?xml") == 0;
  if (!declarationFirst) {
    findings.push_back("the XML declaration is not on line 1 (the plug-in inserts the previous update after "
                       "line 2, so line 1 has to be the declaration and line 2 the root element's start tag)");
  }
  const std::string second = lines.size() > 1 ? LeftTrimmed(lines[1]) : std::string();
  const bool rootSecond = second.size() > 1 && second[0] == '<' && second[1] != '?' && second[1] != '!' && second[1] != '/';
  if (declarationFirst && !rootSecond) {
    findings.push_back(lines.size() > 1 ? "the root element's start tag is not on line 2 (the plug-in inserts the "
                                          "previous update after line 2, inside the root element)"
                                        : "the text is one line: the root element's start tag is not on line 2 (the "
                                          "plug-in inserts the previous update after line 2)");
  }

  std::string written;
  const std::string declared = declarationFirst ? DeclaredEncoding(lines[0], &written) : std::string();
  // Bytes that are not UTF-8 are reported alone; the name in the declaration is compared only for
  // the other encodings.
  if (u.Encoding == "not UTF-8") {
    findings.push_back("the file is not UTF-8 and has no byte-order mark: the bytes that are not UTF-8 reach the "
                       "plug-in as U+FFFD");
  } else if (!declared.empty()) {
    const bool utf16 = u.Encoding.compare(0, 6, "UTF-16") == 0;
    // For a UTF-16 file any declared name that starts with utf16 will do, so both UTF-16 and
    // UTF-16LE match. Otherwise the name has to be exactly utf8: windows-1252 on a UTF-8 file is
    // reported. A declaration that names no encoding gives no finding.
    const bool matches = utf16 ? declared.compare(0, 5, "utf16") == 0 : declared == "utf8";
    if (!matches) {
      findings.push_back(zqn::Format("the declaration names encoding \"%s\", but the file is %s%s", written,
                                     u.Encoding, u.Bom ? " (by its byte-order mark)" : ""));
    }
  }

  if (u.Encoding == "UTF-16LE" && !u.Bom) {
    findings.push_back("the file is UTF-16LE without a byte-order mark: a till's update has one (or is UTF-8); "
                       "it is read as UTF-16LE");
  }
  if (u.Text.find("<!DOCTYPE") != std::string::npos) {
    findings.push_back("the text holds a document type declaration (<!DOCTYPE ...>): a till sends none, and the "
                       "plug-in would insert it with the update into the next one");
  }
  if (!u.ParseError.empty()) {
    // These fragments of the parser's message only choose the opening words; the message itself
    // follows in both cases.
    const bool cutOff = u.ParseError.find("Premature end") != std::string::npos ||
                        u.ParseError.find("EndTag") != std::string::npos ||
                        u.ParseError.find("not closed") != std::string::npos;
    findings.push_back(std::string(cutOff ? "the text ends before the root element does (cut off?): "
                                          : "the text is not well-formed XML: ") + u.ParseError);
  }

  // Only the direct predecessor is compared, so A, B, A gives no finding. Two updates without a
  // guid are not taken for repeats.
  if (before && !u.Guid.empty() && u.Guid == before->Guid && u.Situation == before->Situation) {
    findings.push_back(zqn::Format("the same guid %s and situation %d as the update before it, %s", u.Guid,
                                   u.Situation, before->Name));
  }
  return findings;
}

}  // namespace qx5host
