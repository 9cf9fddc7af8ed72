// The host's customer-display text as the sender queue copies it: NUL-terminated UTF-16
// turned into UTF-8 in one pass, into a string whose memory is reused from update to update.
#pragma once

#include <string>

namespace zqn {

// Replaces out with the UTF-8 form of the NUL-terminated UTF-16 text (null: empty text); an
// unpaired surrogate becomes U+FFFD. One pass measures and converts: from the first 8-byte
// boundary on, four units are read at a time with aligned 8-byte reads while they are
// ASCII. Such a read never reaches beyond the aligned block that holds the terminator, so
// it touches no memory page the text does not reach. out keeps its memory; it only grows.
void HostTextToUtf8(const char16_t* text, std::string& out);

}  // namespace zqn
