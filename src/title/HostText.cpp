// The host's text in UTF-8 (see HostText.h).
#include "title/HostText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zqn {

namespace {

constexpr uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80ull;
constexpr uint64_t kUnitHighBits = 0x8000800080008000ull;

// Four units at an 8-byte boundary. The block may hold the terminator and the bytes after it
// up to the block's end, which lie on the terminator's memory page; the sanitizer's granule
// check does not apply to such a read.
#if defined(__GNUC__)
__attribute__((no_sanitize_address))
#endif
uint64_t LoadAlignedQuad(const char16_t* p) {
  uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

// True when all four units are ASCII and none is the terminator.
inline bool AsciiWithoutTerminator(uint64_t w) {
  // With every unit below 0x80, adding 0x7FFF sets a unit's top bit exactly when it is not 0.
  return (w & kNonAsciiBits) == 0 && ((w + 0x7FFF7FFF7FFF7FFFull) & kUnitHighBits) == kUnitHighBits;
}

// The low byte of each of the four ASCII units, in memory order (the units are
// little-endian here): with every high byte 0, q | q >> 8 holds units 0 and 1 in its
// bytes 0 and 1, units 2 and 3 in its bytes 4 and 5.
inline uint32_t LowBytes(uint64_t q) {
  const uint64_t x = q | (q >> 8);
  return static_cast<uint32_t>((x & 0xFFFF) | ((x >> 16) & 0xFFFF0000));
}

class TWriter {
 public:
  // The text written last stays in place and is overwritten: a string grows (and clears
  // what it adds) only where the new text is longer, in small steps inside its capacity.
  explicit TWriter(std::string& out) : out_(out) {
    if (out_.size() < 64) out_.resize(64);
    d_ = &out_[0];
  }
  // Room for n more bytes.
  char* Room(size_t n) {
    if (out_.size() - pos_ < n) {
      const size_t want = pos_ + n;
      out_.resize(want <= out_.capacity() ? std::min(out_.capacity(), want + 256) : std::max(out_.size() * 2, want));
      d_ = &out_[0];
    }
    return d_ + pos_;
  }
  void Advance(size_t n) { pos_ += n; }
  void Finish() { out_.resize(pos_); }

 private:
  std::string& out_;
  char* d_;
  size_t pos_ = 0;
};

inline bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void HostTextToUtf8(const char16_t* text, std::string& out) {
  if (!text) {
    out.clear();
    return;
  }
  TWriter w(out);
  const char16_t* p = text;
  for (;;) {
    if ((reinterpret_cast<uintptr_t>(p) & 7) == 0) {
      // Up to eight blocks a pass; a block is read only when the one before it holds no
      // terminator.
      for (;;) {
        char* d = w.Room(32);
        size_t k = 0;
        for (; k < 8; ++k) {
          const uint64_t q = LoadAlignedQuad(p + 4 * k);
          if (!AsciiWithoutTerminator(q)) break;
          const uint32_t b = LowBytes(q);
          std::memcpy(d + 4 * k, &b, 4);
        }
        w.Advance(4 * k);
        p += 4 * k;
        if (k < 8) break;
      }
    }
    uint32_t c = *p;
    if (c == 0) break;
    ++p;
    // p[0] is read only after a unit that is not the terminator.
    if (IsHighSurrogate(c) && IsLowSurrogate(*p)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*p - 0xDC00);
      ++p;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    char* d = w.Room(4);
    if (c < 0x80) {
      d[0] = static_cast<char>(c);
      w.Advance(1);
    } else if (c < 0x800) {
      d[0] = static_cast<char>(0xC0 | (c >> 6));
      d[1] = static_cast<char>(0x80 | (c & 0x3F));
      w.Advance(2);
    } else if (c < 0x10000) {
      d[0] = static_cast<char>(0xE0 | (c >> 12));
      d[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      d[2] = static_cast<char>(0x80 | (c & 0x3F));
      w.Advance(3);
    } else {
      d[0] = static_cast<char>(0xF0 | (c >> 18));
      d[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      d[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      d[3] = static_cast<char>(0x80 | (c & 0x3F));
      w.Advance(4);
    }
  }
  w.Finish();
}

}  // namespace zqn
