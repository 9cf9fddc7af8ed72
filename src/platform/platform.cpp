// The platform layer's portable part: text conversion and comparison, and events, the
// same on every system (events on the C++ runtime's mutex and condition variable).
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace zqn {
namespace platform {

// ---- Text -------------------------------------------------------------------------

namespace {

// The code point of the UTF-8 sequence at p[i] and the bytes it takes. A sequence that is
// cut short, overlong, a surrogate or beyond U+10FFFF reads as U+FFFD taking one byte.
uint32_t Utf8CodePointAt(const unsigned char* p, size_t n, size_t i, size_t* len) {
  uint32_t c = p[i];
  *len = 1;
  uint32_t min = 0;
  size_t units = 0;
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0) {
    units = 2;
    c &= 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    units = 3;
    c &= 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    units = 4;
    c &= 0x07;
    min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (i + units > n) return 0xFFFD;
  for (size_t k = 1; k < units; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (p[i + k] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  *len = units;
  return c;
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    uint32_t c = Utf8CodePointAt(p, s.size(), i, &len);
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// UTF-16 to UTF-8. The host hands every update over as NUL-terminated UTF-16 (a few
// kilobytes of mostly ASCII XML) and its thread waits while the queue copies it, so the one
// encoder reads four ASCII units at a time and writes into memory kept from text to text.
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

inline bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

class TUtf8Writer {
 public:
  // The text written last stays in place and is overwritten: a string grows (and clears
  // what it adds) only where the new text is longer, in small steps inside its capacity.
  explicit TUtf8Writer(std::string& out) : out_(out) {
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

// Copies the ASCII run from the 8-byte aligned p on, up to eight blocks a pass; a block is
// read only when the one before it holds no terminator. Returns the first unit not copied.
inline const char16_t* WriteAsciiBlocks(const char16_t* p, TUtf8Writer& w) {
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
    if (k < 8) return p;
  }
}

inline void WriteCodePoint(uint32_t c, TUtf8Writer& w) {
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

// Writes the text from p on up to its terminator; returns the terminator's address. Inlined
// into each caller so that the writer's position stays in registers through the loop (the
// host's thread converts every update here, under the queue's lock).
[[gnu::always_inline]] inline const char16_t* WriteUpToTerminator(const char16_t* p, TUtf8Writer& w) {
  for (;;) {
    if ((reinterpret_cast<uintptr_t>(p) & 7) == 0) p = WriteAsciiBlocks(p, w);
    uint32_t c = *p;
    if (c == 0) return p;
    ++p;
    // p[0] is read only after a unit that is not the terminator.
    if (IsHighSurrogate(c) && IsLowSurrogate(*p)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*p - 0xDC00);
      ++p;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = 0xFFFD;
    }
    WriteCodePoint(c, w);
  }
}

}  // namespace

void Utf16ToUtf8(const char16_t* s, std::string& out) {
  if (!s) {
    out.clear();
    return;
  }
  TUtf8Writer w(out);
  WriteUpToTerminator(s, w);
  w.Finish();
}

std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  Utf16ToUtf8(s, out);
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  TUtf8Writer w(out);
  const char16_t* const end = s.c_str() + s.size();
  // The encoder stops at a NUL; one inside the text is written and the encoder goes on.
  for (const char16_t* p = WriteUpToTerminator(s.c_str(), w); p != end; p = WriteUpToTerminator(p + 1, w)) {
    *w.Room(1) = '\0';
    w.Advance(1);
  }
  w.Finish();
  return out;
}

int CompareTextAZ(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(LowerAZ(a[i]));
    const unsigned char y = static_cast<unsigned char>(LowerAZ(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// ---- Events -----------------------------------------------------------------------

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(m_);
    state_ = true;
  }
  if (manual_) cv_.notify_all(); else cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(m_);
  state_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(m_);
  if (timeoutMs == INFINITE_WAIT) {
    cv_.wait(g, [this] { return state_; });
  } else if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return state_; })) {
    return TWaitResult::wrTimeout;
  }
  if (!manual_) state_ = false;
  return TWaitResult::wrSignaled;
}

// ---- Time -------------------------------------------------------------------------

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
}  // namespace zqn
