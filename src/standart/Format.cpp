// The library's formatter; see Format.h.
#include "standart/Format.h"

#include <vector>

namespace zqn {

namespace {

// Never returns, so callers can treat a failed check as the end of the conversion; the whole
// format string goes into the message.
[[noreturn]] void Bad(const std::string& fmt, const char* why) {
  throw EFormatError("Format '" + fmt + "' invalid or incompatible with argument: " + why);
}

// Takes digits from the low end and puts each in front: 255 in base 16 gives "f", then "ff". The
// loop body runs before the test, so 0 yields "0" and not an empty text.
std::string Digits(unsigned long long v, unsigned base, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string r;
  do {
    r.insert(r.begin(), d[v % base]);
    v /= base;
  } while (v);
  return r;
}

}  // namespace

static std::string FormatImpl(const std::string& fmt, const std::vector<TFormatArg>& args, size_t maxArgs) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  // Hands out arguments strictly left to right, so a '*' uses up its argument before the value it
  // applies to. The caller's limit is tested before the real count, and the index moves only on
  // success.
  auto take = [&]() -> const TFormatArg& {
    if (next >= maxArgs) Bad(fmt, "too many arguments asked for");
    if (next >= args.size()) Bad(fmt, "missing argument");
    return args[next++];
  };
  const size_t n = fmt.size();
  for (size_t i = 0; i < n; ++i) {
    char c = fmt[i];
    if (c != '%') { out.push_back(c); continue; }
    if (++i >= n) Bad(fmt, "lone '%' at the end");
    if (fmt[i] == '%') { out.push_back('%'); continue; }
    bool left = false, zero = false;
    // Flags may come in any order and repeat. Every leading '0' is consumed here, so the "08" of
    // "%08d" becomes the zero flag and width 8.
    for (; i < n && (fmt[i] == '-' || fmt[i] == '0'); ++i) {
      if (fmt[i] == '-') left = true; else zero = true;
    }
    // Reads a width or precision at i and leaves i behind it; v stays -1 when there is none. A
    // negative '*' value becomes 0 and does not switch on left alignment. The limit is tested
    // after each digit, so a long run of digits raises before v can overflow; 1048576 is the
    // largest value accepted.
    auto number = [&](long long& v) {
      v = -1;
      if (i < n && fmt[i] == '*') {
        const TFormatArg& a = take();
        if (a.kind() == TFormatArg::Kind::Str) Bad(fmt, "'*' needs a number");
        v = a.AsInt();
        if (v < 0) v = 0;
        if (v > 1 << 20) Bad(fmt, "width out of range");
        ++i;
        return;
      }
      if (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        v = 0;
        while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
          v = v * 10 + (fmt[i] - '0');
          if (v > 1 << 20) Bad(fmt, "width out of range");
          ++i;
        }
      }
    };
    long long width = -1, prec = -1;
    number(width);
    if (i < n && fmt[i] == '.') {
      ++i;
      number(prec);
      // A bare '.' means precision 0, so "%.s" gives an empty text.
      if (prec < 0) prec = 0;
    }
    if (i >= n) Bad(fmt, "unfinished conversion");
    char conv = fmt[i];
    std::string body;
    bool numeric = true;
    switch (conv) {
      case 's': {
        const TFormatArg& a = take();
        if (a.kind() != TFormatArg::Kind::Str) Bad(fmt, "%s needs a text");
        body = a.AsStr();
        // For a text the precision is an upper limit counted in bytes; a shorter text is left as
        // it is.
        if (prec >= 0 && static_cast<size_t>(prec) < body.size()) body.resize(static_cast<size_t>(prec));
        numeric = false;
        break;
      }
      case 'd': case 'u': case 'x': case 'X': {
        const TFormatArg& a = take();
        if (a.kind() == TFormatArg::Kind::Str) Bad(fmt, "a number conversion needs a number");
        bool neg = false;
        unsigned long long mag;
        if (conv == 'd') {
          long long v = a.AsInt();
          neg = v < 0;
          // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude
          // does not fit a signed long long.
          mag = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        } else if (a.kind() == TFormatArg::Kind::Int && a.AsInt() < 0) {
          // A negative 32-bit value shows its 32-bit pattern, as the host's formatter does.
          long long v = a.AsInt();
          // With %x, -1 gives "ffffffff", and with %u it gives 4294967295. Values below the 32-bit
          // range keep all 64 bits.
          mag = v >= INT32_MIN ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<unsigned long long>(v);
        } else {
          mag = a.AsUInt();
        }
        body = Digits(mag, (conv == 'x' || conv == 'X') ? 16 : 10, conv == 'X');
        // For a number the precision is a minimum digit count. Filling up before the sign is added
        // keeps the sign out of the count: "%.3d" with -5 gives "-005".
        if (prec >= 0 && body.size() < static_cast<size_t>(prec)) body.insert(0, static_cast<size_t>(prec) - body.size(), '0');
        if (neg) body.insert(body.begin(), '-');
        break;
      }
      default:
        Bad(fmt, "unknown conversion");
    }
    // Width only ever widens. Left alignment wins over the zero flag, and a given precision turns
    // zero filling off, so "%05.2d" with 7 gives "   07".
    if (width >= 0 && body.size() < static_cast<size_t>(width)) {
      size_t pad = static_cast<size_t>(width) - body.size();
      if (left) body.append(pad, ' ');
      else if (zero && numeric && prec < 0) {
        // Zeros go behind the sign: "%05d" with -42 has a pad of 2 and gives "-0042".
        size_t at = (!body.empty() && body[0] == '-') ? 1 : 0;
        body.insert(at, pad, '0');
      } else body.insert(0, pad, ' ');
    }
    out += body;
  }
  return out;
}

std::string FormatArgs(const std::string& fmt, std::initializer_list<TFormatArg> args) {
  // The largest size_t serves as no limit, so just the length of the list can stop a format.
  return FormatImpl(fmt, std::vector<TFormatArg>(args), static_cast<size_t>(-1));
}

std::string FormatArgs(const std::string& fmt, const std::vector<TFormatArg>& args) {
  return FormatImpl(fmt, args, static_cast<size_t>(-1));
}

std::string FormatArgsLimited(const std::string& fmt, std::initializer_list<TFormatArg> args, size_t maxArgs) {
  return FormatImpl(fmt, std::vector<TFormatArg>(args), maxArgs);
}

}  // namespace zqn
