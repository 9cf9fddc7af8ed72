// Title documents as XML: indented for reading, canonical for comparing, and the first
// place where two of them differ.
#pragma once

#include <string>

namespace qx5host {

// The document re-serialised with one element a line, indented by two blanks, with a
// UTF-8 declaration; the text unchanged when it is empty or not well-formed XML.
std::string IndentedXml(const std::string& text);

// Canonical XML of the document, blank text between elements left out: line ends,
// indentation, the declaration and attribute quoting do not count. "" for an empty text,
// "(not XML)" when it does not parse.
std::string CanonicalXml(const std::string& text);

struct TDifference {
  bool Same = true;
  std::string Path;         // /CloseCheck/CheckLines/CheckLine[2]/@Price, or "/" for the whole document
  std::string Left, Right;  // the two values there ("(none)" where one side has nothing)
};
// Compares two documents as canonical XML and, when they differ, names the first element,
// attribute or text in document order that differs.
TDifference CompareXml(const std::string& left, const std::string& right);

}  // namespace qx5host
