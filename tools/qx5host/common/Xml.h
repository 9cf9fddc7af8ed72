// Title documents as XML with libxml2: parsed, read, indented for reading and canonical
// for comparing.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace qx5host {

// A parsed document, freed with it.
struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// libxml2's text as a string, "" for nullptr.
inline std::string Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Parses a document whatever its size (a command may carry tens of megabytes), without
// network access or messages on the console; nullptr when it is not well-formed. The
// caller frees it with xmlFreeDoc. `encoding`, when given, overrides the declaration's.
xmlDocPtr ParseXml(const std::string& text, int moreOptions = 0, const char* encoding = nullptr);

// The attribute's value, "" when the element has none (or `n` is nullptr).
std::string AttrOf(xmlNodePtr n, const char* name);

// Whether `n` is an element of that name.
bool IsElement(xmlNodePtr n, const char* name);
// The first element of that name at any depth below `n`, in document order; nullptr when none.
xmlNodePtr FindElement(xmlNodePtr n, const char* name);
// The child elements of that name.
std::vector<xmlNodePtr> ChildElements(xmlNodePtr n, const char* name);
// The root element's name, "" for nullptr.
std::string NameOf(xmlNodePtr n);

// The document re-serialised with one element a line, indented by two blanks, with a
// UTF-8 declaration; the text unchanged when it is empty or not well-formed XML.
std::string IndentedXml(const std::string& text);

// Canonical XML of the document, blank text between elements left out: line ends,
// indentation, the declaration and attribute quoting do not count. "" for an empty text,
// "(not XML)" when it does not parse.
std::string CanonicalXml(const std::string& text);

}  // namespace qx5host
