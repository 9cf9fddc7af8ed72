// Small text helpers of the report: counted nouns, columns padded by display width,
// escaping for XML and HTML, integers and the system code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx5host {

// "1 update", "2 updates": `noun` is the singular; the plural adds an "s".
std::string Counted(size_t n, const std::string& noun);

// Columns a UTF-8 text takes on a terminal: one per character, two for the wide East
// Asian ones, none for combining marks.
size_t DisplayWidth(const std::string& utf8);
// The text followed by blanks up to `width` columns (nothing added when it is wider).
std::string PadRight(const std::string& utf8, size_t width);

// Lines of a text, counting a last line without a line break.
int LineCount(const std::string& text);

// The characters XML and HTML give a meaning (and CR) replaced by their references:
// libxml2's xmlEncodeSpecialChars.
std::string XmlEscape(const std::string& s);

// Reads text as a whole 32-bit decimal integer; false when it is not one.
bool ParseInt32(const std::string& text, int32_t* value);

// Whether the text survives the system 8-bit code page, in which the plug-in reads its
// parameters.
bool FitsCodePage(const std::string& utf8);

}  // namespace qx5host
