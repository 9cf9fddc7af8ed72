// The platform layer's portable part: text conversion and events, the same on every
// system (events on the C++ runtime's mutex and condition variable).
#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace zqn {
namespace platform {

// ---- Text -------------------------------------------------------------------------

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = p[i];
    size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) { out.push_back(static_cast<char16_t>(c)); ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; c &= 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; c &= 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; c &= 0x07; min = 0x10000; }
    else { out.push_back(0xFFFD); ++i; continue; }
    if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD); ++i; continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

// The host's thread converts every update it hands over (a few kilobytes of mostly ASCII
// XML), so the conversion works on four UTF-16 units at a time where it can: one pass
// measures the exact UTF-8 size, the second writes into a string of that size, and the
// queued copy holds no spare capacity.
namespace {

constexpr uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80ull;

// True when the four units from s[i] on lie inside the text and are all ASCII; *w holds them.
inline bool AsciiQuadAt(const char16_t* s, size_t n, size_t i, uint64_t* w) {
  if (i + 4 > n) return false;
  std::memcpy(w, s + i, sizeof *w);
  return (*w & kNonAsciiBits) == 0;
}

inline bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at s[i] and the number of units it takes; a lone surrogate reads as U+FFFD.
inline uint32_t CodePointAt(const char16_t* s, size_t n, size_t i, size_t* units) {
  uint32_t c = s[i];
  *units = 1;
  if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
    *units = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  return IsHighSurrogate(c) || IsLowSurrogate(c) ? 0xFFFD : c;
}

size_t Utf8Size(const char16_t* s, size_t n) {
  size_t bytes = 0;
  size_t i = 0;
  while (i < n) {
    uint64_t w;
    if (AsciiQuadAt(s, n, i, &w)) {
      bytes += 4;
      i += 4;
      continue;
    }
    size_t units;
    uint32_t c = CodePointAt(s, n, i, &units);
    i += units;
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return bytes;
}

void AppendUtf8(std::string& out, const char16_t* s, size_t n) {
  const size_t start = out.size();
  out.resize(start + Utf8Size(s, n));
  char* d = &out[start];
  size_t i = 0;
  while (i < n) {
    uint64_t w;
    if (AsciiQuadAt(s, n, i, &w)) {
      // The low byte of each unit, in memory order (the units are little-endian here).
      const uint32_t b = static_cast<uint32_t>((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000) |
                                               ((w >> 24) & 0xFF000000));
      std::memcpy(d, &b, sizeof b);
      d += 4;
      i += 4;
      continue;
    }
    size_t units;
    uint32_t c = CodePointAt(s, n, i, &units);
    i += units;
    if (c < 0x80) {
      *d++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *d++ = static_cast<char>(0xF0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  AppendUtf8(out, s.data(), s.size());
  return out;
}

// Unrolled by four: the host's updates run to several thousand units.
size_t Utf16Length(const char16_t* s) {
  if (!s) return 0;
  const char16_t* p = s;
  for (;; p += 4) {
    if (p[0] == 0) return static_cast<size_t>(p - s);
    if (p[1] == 0) return static_cast<size_t>(p - s) + 1;
    if (p[2] == 0) return static_cast<size_t>(p - s) + 2;
    if (p[3] == 0) return static_cast<size_t>(p - s) + 3;
  }
}

std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  if (!s) return out;
  AppendUtf8(out, s, Utf16Length(s));
  return out;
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
