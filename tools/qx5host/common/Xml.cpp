// Reading, indenting and canonicalising title documents with libxml2.
#include "common/Xml.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace qx5host {

namespace {

// Wraps libxml2's parsing, lookup and serialising for callers that work with std::string.
// IndentedXml and CanonicalXml both parse through Parse, which drops blank text nodes, so the old
// indentation affects neither result. Text that libxml2 allocates is copied and freed within the
// same function, while the nodes that the lookups return still belong to their document and must
// not outlive it.
TDoc Parse(const std::string& text) { return TDoc(ParseXml(text, XML_PARSE_NOBLANKS)); }


}  // namespace

xmlDocPtr ParseXml(const std::string& text, int moreOptions, const char* encoding) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml", encoding,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE | moreOptions);
}

std::string AttrOf(xmlNodePtr n, const char* name) {
  if (!n) return "";
  // The value is an allocated copy, or null without the attribute; an attribute that is present
  // but empty gives "" as well.
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

bool IsElement(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name));
}

// Searches depth first: a child is tested before its own descendants, and these before its next
// sibling. The node n itself is not tested.
xmlNodePtr FindElement(xmlNodePtr n, const char* name) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
    if (IsElement(c, name)) return c;
    if (xmlNodePtr f = FindElement(c, name)) return f;
  }
  return nullptr;
}

std::vector<xmlNodePtr> ChildElements(xmlNodePtr n, const char* name) {
  std::vector<xmlNodePtr> r;
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (IsElement(c, name)) r.push_back(c);
  return r;
}

std::string NameOf(xmlNodePtr n) { return n ? Str(n->name) : ""; }

std::string IndentedXml(const std::string& text) {
  if (text.empty()) return text;
  TDoc doc = Parse(text);
  if (!doc) return text;
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &out, &size, "UTF-8", 1);
  // When the dump fails, out stays null and the caller gets the original text.
  std::string r = out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(size)) : text;
  xmlFree(out);
  return r;
}

std::string CanonicalXml(const std::string& text) {
  if (text.empty()) return "";
  TDoc doc = Parse(text);
  if (!doc) return "(not XML)";
  xmlChar* out = nullptr;
  const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string c = n >= 0 && out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : "(no C14N)";
  xmlFree(out);
  return c;
}

}  // namespace qx5host
