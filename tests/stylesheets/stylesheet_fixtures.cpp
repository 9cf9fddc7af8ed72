/*
 * Finds the fixture cases on disk, builds the stylesheet text for each and turns XML into a text
 * form that can be compared. A case's family and the number at the front of its name choose the
 * stylesheet; situation cases get COMMON spliced into their MODE file, while the itv family uses
 * one file as it stands. CanonicalOfDoc and CanonicalOfText share one recursive walk over the
 * nodes, so a parsed transformation result and an expected text give equal strings when their
 * content agrees.
 */
#include "stylesheets/stylesheet_fixtures.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "standart/Format.h"

namespace zqn_test {

std::string StylesheetDir() { return ZQN_STYLESHEETS; }

std::string FixtureDir(const std::string& family) {
  return std::string(ZQN_TEST_DATA) + "/stylesheets/" + family;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream f(path, std::ios::binary);
  // Only a failed open gives false, and *text is then left alone. An empty file gives true and an
  // empty text.
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *text = s.str();
  return true;
}

static bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap for a tail longer than s.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<TStylesheetCase> ListCases(const std::string& family) {
  std::vector<TStylesheetCase> cases;
  const std::string dir = FixtureDir(family);
  DIR* d = opendir(dir.c_str());
  // A missing folder gives an empty list, not an error.
  if (!d) return cases;
  while (dirent* e = readdir(d)) {
    std::string f = e->d_name;
    // Expected files also end in ".xml", so they must be left out or they would be taken for
    // inputs. "05-closed.xml" becomes the case "05-closed", with "05-closed.expected.xml" beside
    // it.
    if (!EndsWith(f, ".xml") || EndsWith(f, ".expected.xml")) continue;
    TStylesheetCase c;
    c.Family = family;
    c.Name = f.substr(0, f.size() - 4);
    c.InputPath = dir + "/" + f;
    c.ExpectedPath = dir + "/" + c.Name + ".expected.xml";
    std::ifstream probe(c.ExpectedPath);
    if (probe) cases.push_back(c);
  }
  closedir(d);
  // readdir promises no order; sorting keeps the test order stable.
  std::sort(cases.begin(), cases.end(),
            [](const TStylesheetCase& a, const TStylesheetCase& b) { return a.Name < b.Name; });
  return cases;
}

int CaseSituation(const std::string& name) {
  size_t i = 0;
  int code = 0;
  // The limit of six digits keeps code within int. "1234567-x" stops at 123456, finds '7' where
  // the hyphen should be and gives -1.
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && i < 6)
    code = code * 10 + (name[i++] - '0');
  if (i == 0 || i >= name.size() || name[i] != '-') return -1;
  return code;
}

bool StylesheetTextFor(const TStylesheetCase& c, std::string* text, std::string* error) {
  if (c.Family == "itv") return ReadWholeFile(StylesheetDir() + "/ITV_QM.xsl", text);
  const int code = CaseSituation(c.Name);
  std::string mode, common;
  // *error is not touched here, and callers tell "no stylesheet" from a failure by its being
  // empty, so they must pass in an empty string. The code is printed without leading zeros:
  // "05-closed" reads MODE_5.xsl.
  if (code < 0 || !ReadWholeFile(StylesheetDir() + "/MODE_" + std::to_string(code) + ".xsl", &mode))
    return false;
  if (!ReadWholeFile(StylesheetDir() + "/COMMON.xsl", &common)) {
    *error = "COMMON.xsl is missing";
    return false;
  }
  try {
    *text = zqn::Format(mode, common);
  } catch (const zqn::Exception& e) {
    *error = std::string("splice failed: ") + e.what();
    return false;
  }
  return true;
}

// A null s adds nothing. Line breaks are escaped so that each text or attribute stays on one line
// of the output.
static void AppendEscaped(std::string* out, const xmlChar* s) {
  for (const char* p = reinterpret_cast<const char*>(s); p && *p; ++p) {
    switch (*p) {
      case '"': *out += "&quot;"; break;
      case '<': *out += "&lt;"; break;
      case '&': *out += "&amp;"; break;
      case '\n': *out += "&#10;"; break;
      case '\r': *out += "&#13;"; break;
      default: *out += *p;
    }
  }
}

static bool BlankOnly(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
  });
}

// One line per element start, attribute and text, indented by depth, so that a
// failure message shows where two results part.
static void CanonicalOfNodes(xmlNodePtr n, int depth, std::string* out) {
  std::string pendingText;
  // Writes the text gathered so far as one line. An empty string counts as blank, so nothing is
  // written where no text came before an element.
  auto flushText = [&]() {
    if (!BlankOnly(pendingText)) {
      *out += std::string(depth * 2, ' ') + "text \"";
      AppendEscaped(out, reinterpret_cast<const xmlChar*>(pendingText.c_str()));
      *out += "\"\n";
    }
    pendingText.clear();
  };
  for (; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      // Adjacent text and CDATA nodes are joined, since processors may split the same text
      // differently.
      if (n->content) pendingText += reinterpret_cast<const char*>(n->content);
      continue;
    }
    // Comments and processing instructions are passed over without a flush, so a<!--x-->b gives
    // the single text "ab".
    if (n->type != XML_ELEMENT_NODE) continue;
    flushText();
    *out += std::string(depth * 2, ' ') + "<" + reinterpret_cast<const char*>(n->name) + "\n";
    // Only local names are written, and namespace declarations are not in this list, so neither
    // prefixes nor namespaces affect a comparison. The order of the attributes does.
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      *out += std::string(depth * 2 + 2, ' ') + "@" + reinterpret_cast<const char*>(a->name) + "=\"";
      AppendEscaped(out, v);
      *out += "\"\n";
      xmlFree(v);
    }
    CanonicalOfNodes(n->children, depth + 1, out);
  }
  flushText();
}

std::string CanonicalOfDoc(const void* doc) {
  std::string out;
  const xmlDoc* d = static_cast<const xmlDoc*>(doc);
  if (d) CanonicalOfNodes(d->children, 0, &out);
  return out;
}

bool CanonicalOfText(const std::string& xmlText, std::string* canonical, std::string* error) {
  std::string body = xmlText;
  // Neither a byte order mark nor an XML declaration may stay, because the text is about to be
  // placed inside an element. The mark goes first so that the search below can find the
  // declaration.
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && body.compare(start, 5, "<?xml") == 0) {
    size_t end = body.find("?>", start);
    body.erase(0, end == std::string::npos ? body.size() : end + 2);
  }
  // A wrapper element lets one parse take no element, one, or several.
  const std::string wrapped = "<zqn-result>" + body + "</zqn-result>";
  // The declaration is gone by now, so the encoding is given here and the text has to be UTF-8.
  xmlDocPtr doc = xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), "result", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    *error = std::string("not well-formed: ") + (e && e->message ? e->message : "?");
    return false;
  }
  canonical->clear();
  // Starting below the wrapper at depth 0 gives the same indentation as CanonicalOfDoc.
  CanonicalOfNodes(xmlDocGetRootElement(doc)->children, 0, canonical);
  xmlFreeDoc(doc);
  return true;
}

}  // namespace zqn_test
