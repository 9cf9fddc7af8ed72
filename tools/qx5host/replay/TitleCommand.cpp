// Reading the transport command and its title documents.
#include "replay/TitleCommand.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

#include "common/Xml.h"

namespace qx5host {

namespace {

bool Named(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

xmlNodePtr FirstElement(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

// Leaves `out` untouched when the attribute is missing, so the result tells a missing attribute
// from an empty one.
bool Attr(xmlNodePtr n, const char* name, std::string* out) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!v) return false;
  *out = reinterpret_cast<const char*>(v);
  xmlFree(v);
  return true;
}

std::string Content(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Counts at any depth below `n`, a match inside another match included, but not `n` itself: a
// CheckLine holding a second CheckLine gives 2.
int CountElements(xmlNodePtr n, const char* name) {
  int count = 0;
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (Named(c, name)) ++count;
    count += CountElements(c, name);
  }
  return count;
}

// Parses a title document; nullptr when it is not one well-formed document.
xmlDocPtr ParseTitle(const std::string& text) {
  return ParseXml(text);
}

// The title text exactly as the request carries it: an XML parser would turn its CR LF
// line ends into LF. The element holds one CDATA section, or several adjacent ones where
// the text contains the sequence that ends a section; anything else falls back to the
// parsed content.
std::string RawTitle(const std::string& request, const std::string& element, const std::string& parsed) {
  // The opening tag is searched for without attributes; an element that carries some, or is
  // self-closed, is not found and the parsed content is returned.
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  size_t from = request.find(open), to = request.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return parsed;
  std::string inner = request.substr(from + open.size(), to - from - open.size()), raw;
  const std::string cdOpen = "<![CDATA[", cdClose = "]]>";
  // Joins the sections end to end: the text a]]>b, split into sections holding "a]]" and ">b",
  // comes out whole. Even white space between two sections leads to the fallback, and an empty
  // element skips the loop and gives "".
  for (size_t at = 0; at < inner.size();) {
    if (inner.compare(at, cdOpen.size(), cdOpen) != 0) return parsed;
    size_t end = inner.find(cdClose, at + cdOpen.size());
    if (end == std::string::npos) return parsed;
    raw.append(inner, at + cdOpen.size(), end - at - cdOpen.size());
    at = end + cdClose.size();
  }
  return raw;
}

}  // namespace

// Works in two stages: the command must have the expected shape, or the result returns early with
// Problem set and Transport false; then each non-empty title is parsed as a document of its own
// for the summary fields.
TTitleCommand ParseTitleCommand(const std::string& request) {
  TTitleCommand c;
  c.Request = request;
  xmlDocPtr doc = ParseXml(request);
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  // Named and FirstElement both accept null, so a failed parse or an empty root falls through to
  // the check below.
  xmlNodePtr cmd = Named(root, "QX5Query") ? FirstElement(root->children) : nullptr;
  std::string cmdName;
  if (!Named(cmd, "QX5CMD") || !Attr(cmd, "CMD", &cmdName) || cmdName != "XmlTransport") {
    c.Problem = doc ? "not an XmlTransport command" : "the request is not well-formed XML";
    xmlFreeDoc(doc);
    return c;
  }
  xmlNodePtr send = FirstElement(cmd->children);
  xmlNodePtr itv = send ? FirstElement(send->next) : nullptr;
  // The order is fixed, the situation title first. White space and comments between the elements
  // are skipped, but a third element is refused.
  if (!Named(send, "ZQNVIDEO_SEND_TITLE") || !Named(itv, "ZQNVIDEO_ITV_TITLE") || FirstElement(itv->next)) {
    c.Problem = "the transport command does not hold exactly its two title elements";
    xmlFreeDoc(doc);
    return c;
  }
  // Set before the titles are parsed: an ill-formed title leaves Transport true and shows only in
  // Problem and a root of "?".
  c.Transport = true;
  c.SendTitle = RawTitle(request, "ZQNVIDEO_SEND_TITLE", Content(send));
  c.ItvTitle = RawTitle(request, "ZQNVIDEO_ITV_TITLE", Content(itv));
  // Both titles are copied into strings by now, so nothing below points into the freed document.
  xmlFreeDoc(doc);

  if (!c.SendTitle.empty()) {
    xmlDocPtr t = ParseTitle(c.SendTitle);
    xmlNodePtr r = t ? xmlDocGetRootElement(t) : nullptr;
    if (r) {
      c.SendRoot = reinterpret_cast<const char*>(r->name);
      c.HasTable = Attr(r, "Table", &c.Table);
      c.HasSum = Attr(r, "Sum", &c.Sum);
      c.Lines = CountElements(r, "CheckLine");
    } else {
      c.SendRoot = "?";
      c.Problem = "the situation document is not well-formed XML";
    }
    xmlFreeDoc(t);
  }
  if (!c.ItvTitle.empty()) {
    xmlDocPtr t = ParseTitle(c.ItvTitle);
    xmlNodePtr r = t ? xmlDocGetRootElement(t) : nullptr;
    if (r) {
      c.ItvRoot = reinterpret_cast<const char*>(r->name);
      Attr(r, "guid", &c.ItvGuid);
    } else {
      c.ItvRoot = "?";
      // When both titles are ill-formed, the message about the situation document is kept.
      if (c.Problem.empty()) c.Problem = "the ITV document is not well-formed XML";
    }
    xmlFreeDoc(t);
  }
  return c;
}

std::string TitleBody(const std::string& title) {
  std::string s = title;
  if (s.compare(0, 5, "<?xml") == 0) {
    size_t eol = s.find('\n');
    // A declaration with no line end after it takes the whole text with it, and the body is "".
    s = eol == std::string::npos ? std::string() : s.substr(eol + 1);
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Drops a CR only before an LF and keeps a lone one inside the text; line ends at the very end
    // go below, so "a\r\nb\r\n" becomes "a\nb".
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qx5host
