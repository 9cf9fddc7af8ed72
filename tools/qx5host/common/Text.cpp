// Text helpers of the report.
#include "common/Text.h"

#include <libxml/entities.h>
#include <libxml/xmlmemory.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace qx5host {

namespace {

// Decodes the character at `i` and moves past it; an invalid byte counts as one character.
uint32_t NextCodePoint(const std::string& s, size_t* i) {
  const unsigned char c = static_cast<unsigned char>(s[*i]);
  // The lead byte tells how many continuation bytes follow; a stray continuation byte gets 0 and
  // stands alone. For E2 82 AC, extra is 2 and cp goes from 0x2 to 0x82 to 0x20AC.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
  size_t j = *i + 1;
  // A sequence cut short ends here, and the byte that broke it is decoded next as its own
  // character. The position still moves by at least one, which is what ends the loop in
  // DisplayWidth.
  for (; extra > 0 && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80; --extra, ++j)
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  *i = j;
  return cp;
}

bool IsCombining(uint32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200B || cp == 0x200D;
}

bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

std::string Counted(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const uint32_t cp = NextCodePoint(utf8, &i);
    width += IsCombining(cp) ? 0 : IsWide(cp) ? 2 : 1;
  }
  return width;
}

std::string PadRight(const std::string& utf8, size_t width) {
  const size_t w = DisplayWidth(utf8);
  // The test comes first because width - w is unsigned and would wrap for a wider text.
  return w >= width ? utf8 : utf8 + std::string(width - w, ' ');
}

int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  // "a\nb" gives 1 + 1 = 2, "a\n" gives 1 and an empty text 0.
  return n + (!text.empty() && text.back() != '\n');
}

std::string XmlEscape(const std::string& s) {
  xmlChar* e = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar*>(s.c_str()));
  std::string r = e ? reinterpret_cast<const char*>(e) : "";
  xmlFree(e);
  return r;
}

bool ParseInt32(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The test of *end rejects trailing characters, such as "12x", and text without digits.
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool FitsCodePage(const std::string& utf8) {
  // Judged by a round trip: the text fits when converting it to the code page and back gives the
  // same bytes.
  return zqn::platform::AnsiToUtf8(zqn::platform::Utf8ToAnsi(utf8)) == utf8;
}

}  // namespace qx5host
