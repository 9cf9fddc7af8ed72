// Stylesheet fixtures: the cases under tests/data/stylesheets/<family>/, the stylesheet
// text each case is transformed with (COMMON spliced into MODE_<code> as the sender
// thread does it), and a canonical text form of XML results for comparing them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace zqn_test {

struct TStylesheetCase {
  std::string Family;        // "situations" or "itv"
  std::string Name;          // file name without ".xml"
  std::string InputPath;
  std::string ExpectedPath;
};

// Names the case in test output.
inline void PrintTo(const TStylesheetCase& c, std::ostream* os) { *os << c.Family << "/" << c.Name; }

std::string StylesheetDir();
std::string FixtureDir(const std::string& family);

// Every case of the family that has both an input and an expected file, by name.
std::vector<TStylesheetCase> ListCases(const std::string& family);

bool ReadWholeFile(const std::string& path, std::string* text);

// The situation code a situation case name begins with ("05-closed" gives 5), or -1.
int CaseSituation(const std::string& name);

// The stylesheet text a case is transformed with. False when the case has no
// stylesheet (no MODE file for its code, or ITV_QM missing); *error says why when the
// splice itself fails.
bool StylesheetTextFor(const TStylesheetCase& c, std::string* text, std::string* error);

// Canonical form of a sequence of XML nodes: elements with their attributes in order,
// and text that is not white space alone. Empty for a document without elements.
// Returns false with *error set when the text is not well-formed. The text may hold
// several top-level elements or none; an XML declaration in front is skipped.
bool CanonicalOfText(const std::string& xmlText, std::string* canonical, std::string* error);

// Same for a parsed document (an xmlDocPtr passed as void*, to keep libxml2 out of the
// callers' includes).
std::string CanonicalOfDoc(const void* doc);

}  // namespace zqn_test
