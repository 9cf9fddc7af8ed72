// Canonical XML of a title document, so that line ends, indentation, the declaration's
// spelling and the quoting of attributes do not count when two documents are compared.
#pragma once

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <string>

namespace zqn {
namespace testfiles {

// "" for an empty text, "(not XML)" when the text does not parse.
inline std::string Canonical(const std::string& text) {
  if (text.empty()) return "";
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "title.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS);
  if (!doc) return "(not XML)";
  xmlChar* out = nullptr;
  const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string c = n >= 0 && out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : "(no C14N)";
  xmlFree(out);
  xmlFreeDoc(doc);
  return c;
}

}  // namespace testfiles
}  // namespace zqn
