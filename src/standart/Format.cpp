// The library's formatter; see Format.h.
#include "standart/Format.h"

#include <algorithm>
#include <cstdint>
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

// A width or a precision beyond this is refused rather than allocated.
constexpr long long kMaxWidth = 1 << 20;

// One conversion directive, the part after its '%': flags, width, precision, conversion.
struct TDirective {
  bool Left = false;  // '-': the padding goes after the text
  bool Zero = false;  // '0': a number without a precision is padded with zeros
  long long Width = -1;  // -1: none given
  long long Precision = -1;
  char Conversion = 0;
};

// The digits of a %d %u %x %X argument, without the sign.
unsigned long long Magnitude(char conversion, const TFormatArg& a) {
  if (conversion == 'd') {
    const long long v = a.AsInt();
    return v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  }
  if (a.kind() == TFormatArg::Kind::Int && a.AsInt() < 0) {
    // A negative 32-bit value shows its 32-bit pattern, as the host's formatter does.
    const long long v = a.AsInt();
    return v >= INT32_MIN ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<unsigned long long>(v);
  }
  return a.AsUInt();
}

// Pads body out to the directive's width: after it for '-', with zeros after the sign for
// '0' on a number without a precision, else with spaces before it.
void Pad(const TDirective& d, std::string& body) {
  if (d.Width < 0 || body.size() >= static_cast<size_t>(d.Width)) return;
  const size_t pad = static_cast<size_t>(d.Width) - body.size();
  if (d.Left) {
    body.append(pad, ' ');
  } else if (d.Zero && d.Conversion != 's' && d.Precision < 0) {
    const size_t at = !body.empty() && body[0] == '-' ? 1 : 0;
    body.insert(at, pad, '0');
  } else {
    body.insert(0, pad, ' ');
  }
}

// One run over a format: the directives read in order, each argument handed out once.
class TFormatter {
 public:
  TFormatter(const std::string& fmt, const std::vector<TFormatArg>& args, size_t maxArgs)
      : fmt_(fmt), args_(args), maxArgs_(maxArgs) {}

  std::string Run() {
    std::string out;
    out.reserve(fmt_.size() + 16);
    while (i_ < fmt_.size()) {
      const char c = fmt_[i_++];
      if (c != '%') {
        out.push_back(c);
        continue;
      }
      if (i_ >= fmt_.size()) Bad(fmt_, "lone '%' at the end");
      if (fmt_[i_] == '%') {
        out.push_back('%');
        ++i_;
        continue;
      }
      const TDirective d = ParseDirective();
      std::string body = Convert(d);
      Pad(d, body);
      out += body;
    }
    return out;
  }

 private:
  bool At(char c) const { return i_ < fmt_.size() && fmt_[i_] == c; }
  bool AtDigit() const { return i_ < fmt_.size() && fmt_[i_] >= '0' && fmt_[i_] <= '9'; }

  const TFormatArg& Take() {
    if (next_ >= maxArgs_) Bad(fmt_, "too many arguments asked for");
    if (next_ >= args_.size()) Bad(fmt_, "missing argument");
    return args_[next_++];
  }

  // The flags, width, precision and conversion letter from the character after '%' on.
  TDirective ParseDirective() {
    TDirective d;
    for (;; ++i_) {
      if (At('-')) {
        d.Left = true;
      } else if (At('0')) {
        d.Zero = true;
      } else {
        break;
      }
    }
    d.Width = Count();
    if (At('.')) {
      ++i_;
      d.Precision = std::max(Count(), 0LL);
    }
    if (i_ >= fmt_.size()) Bad(fmt_, "unfinished conversion");
    d.Conversion = fmt_[i_++];
    return d;
  }

  // A width or precision: digits, or '*' for the next argument (a number, below zero read
  // as zero); -1 when neither stands there.
  long long Count() {
    if (At('*')) {
      ++i_;
      const TFormatArg& a = Take();
      if (a.kind() == TFormatArg::Kind::Str) Bad(fmt_, "'*' needs a number");
      return InRange(std::max(a.AsInt(), 0LL));
    }
    if (!AtDigit()) return -1;
    long long v = 0;
    while (AtDigit()) {
      v = InRange(v * 10 + (fmt_[i_] - '0'));
      ++i_;
    }
    return v;
  }

  long long InRange(long long v) const {
    if (v > kMaxWidth) Bad(fmt_, "width out of range");
    return v;
  }

  std::string Convert(const TDirective& d) {
    switch (d.Conversion) {
      case 's':
        return ConvertText(d);
      case 'd':
      case 'u':
      case 'x':
      case 'X':
        return ConvertNumber(d);
      default:
        Bad(fmt_, "unknown conversion");
    }
  }

  // %s: the text, cut to the precision.
  std::string ConvertText(const TDirective& d) {
    const TFormatArg& a = Take();
    if (a.kind() != TFormatArg::Kind::Str) Bad(fmt_, "%s needs a text");
    std::string body = a.AsStr();
    if (d.Precision >= 0 && static_cast<size_t>(d.Precision) < body.size()) {
      body.resize(static_cast<size_t>(d.Precision));
    }
    return body;
  }

  // %d %u %x %X: the digits, zeros in front up to the precision, the sign before them.
  std::string ConvertNumber(const TDirective& d) {
    const TFormatArg& a = Take();
    if (a.kind() == TFormatArg::Kind::Str) Bad(fmt_, "a number conversion needs a number");
    const bool hex = d.Conversion == 'x' || d.Conversion == 'X';
    std::string body = Digits(Magnitude(d.Conversion, a), hex ? 16 : 10, d.Conversion == 'X');
    if (d.Precision >= 0 && body.size() < static_cast<size_t>(d.Precision)) {
      body.insert(0, static_cast<size_t>(d.Precision) - body.size(), '0');
    }
    if (d.Conversion == 'd' && a.AsInt() < 0) body.insert(body.begin(), '-');
    return body;
  }

  const std::string& fmt_;
  const std::vector<TFormatArg>& args_;
  const size_t maxArgs_;
  size_t i_ = 0;     // the next character of fmt_
  size_t next_ = 0;  // the next argument
};

std::string FormatImpl(const std::string& fmt, const std::vector<TFormatArg>& args, size_t maxArgs) {
  return TFormatter(fmt, args, maxArgs).Run();
}

}  // namespace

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
