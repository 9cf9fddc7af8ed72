// The formatter against the C library's snprintf. The input is a format and a list of
// typed arguments. A model of the formatter's grammar says whether the formatter must
// refuse the pair (a bad conversion, a missing or mistyped argument, a width out of
// range, more arguments than allowed); where it must not, every conversion that C defines
// the same way is formatted by snprintf and the two texts must be equal. Any exception
// other than EFormatError, and an EFormatError for a sound pair, is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "standart/Format.h"

namespace {

using zqn::TFormatArg;

// One argument as the caller's C++ type declares it.
enum class TArgType { Int, UInt, Int64, UInt64, String, CString, Count };

struct TArg {
  TArgType Type;
  long long I = 0;
  unsigned long long U = 0;
  std::string S;
};

TFormatArg ToFormatArg(const TArg& a) {
  switch (a.Type) {
    case TArgType::Int: return TFormatArg(static_cast<int>(a.I));
    case TArgType::UInt: return TFormatArg(static_cast<unsigned>(a.U));
    case TArgType::Int64: return TFormatArg(a.I);
    case TArgType::UInt64: return TFormatArg(a.U);
    case TArgType::String: return TFormatArg(a.S);
    default: return TFormatArg(a.S.c_str());
  }
}

bool IsText(const TArg& a) { return a.Type == TArgType::String || a.Type == TArgType::CString; }
bool IsSigned(const TArg& a) { return a.Type == TArgType::Int || a.Type == TArgType::Int64; }
// The value the formatter reads for '*' and %d (an unsigned value converted to long long).
long long AsInt(const TArg& a) { return IsSigned(a) ? a.I : static_cast<long long>(a.U); }

constexpr size_t kMaxArgs = 8;
constexpr long long kMaxWidth = 1 << 20;

// FormatArgs takes an initializer list, so each argument count has its own call.
template <size_t... I>
std::string CallWith(const std::string& fmt, const std::vector<TFormatArg>& a, bool limited, size_t limit,
                     std::index_sequence<I...>) {
  return limited ? zqn::FormatArgsLimited(fmt, {a[I]...}, limit) : zqn::FormatArgs(fmt, {a[I]...});
}

template <size_t... N>
std::string CallFormatter(const std::string& fmt, const std::vector<TFormatArg>& a, bool limited, size_t limit,
                          std::index_sequence<N...>) {
  using TCall = std::string (*)(const std::string&, const std::vector<TFormatArg>&, bool, size_t);
  static const TCall calls[] = {[](const std::string& f, const std::vector<TFormatArg>& v, bool l, size_t m) {
    return CallWith(f, v, l, m, std::make_index_sequence<N>());
  }...};
  return calls[a.size()](fmt, a, limited, limit);
}

// What the model expects of one format with its arguments.
struct TExpected {
  bool Refused = false;
  bool Comparable = true;  // every conversion is one that snprintf formats the same way
  std::string Text;        // snprintf's text when Comparable
};

// One conversion by snprintf: directive is "%<flags>*.*<conversion>"; a negative precision
// counts as none.
std::string CFormat(const std::string& directive, int width, int prec, const TArg& a) {
  auto run = [&](char* buf, size_t size) {
    if (IsText(a)) return std::snprintf(buf, size, directive.c_str(), width, prec, a.S.c_str());
    if (directive.back() == 'd') return std::snprintf(buf, size, directive.c_str(), width, prec, AsInt(a));
    // A negative int shows its 32-bit pattern in both.
    unsigned long long u = a.Type == TArgType::Int ? static_cast<unsigned>(a.I)
                           : IsSigned(a)           ? static_cast<unsigned long long>(a.I)
                                                   : a.U;
    return std::snprintf(buf, size, directive.c_str(), width, prec, u);
  };
  char none[1];
  int n = run(none, sizeof none);
  if (n < 0) abort();
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  run(buf.data(), buf.size());
  return std::string(buf.data(), static_cast<size_t>(n));
}

TExpected Refused() {
  TExpected r;
  r.Refused = true;
  return r;
}

TExpected Model(const std::string& fmt, const std::vector<TArg>& args, size_t limit) {
  TExpected r;
  size_t next = 0;
  auto take = [&]() -> const TArg* {
    if (next >= limit || next >= args.size()) return nullptr;
    return &args[next++];
  };
  const size_t n = fmt.size();
  for (size_t i = 0; i < n; ++i) {
    if (fmt[i] != '%') {
      r.Text += fmt[i];
      continue;
    }
    if (++i >= n) return Refused();
    if (fmt[i] == '%') {
      r.Text += '%';
      continue;
    }
    std::string flags;
    for (; i < n && (fmt[i] == '-' || fmt[i] == '0'); ++i) flags += fmt[i];
    // A width or precision: digits or '*'; -1 when absent.
    auto number = [&](long long& v) -> bool {
      v = -1;
      if (i < n && fmt[i] == '*') {
        ++i;
        const TArg* a = take();
        if (!a || IsText(*a)) return false;
        v = AsInt(*a);
        if (v < 0) {
          r.Comparable = false;  // C reads a negative '*' as '-' or as no precision
          v = 0;
        }
        return v <= kMaxWidth;
      }
      if (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        v = 0;
        for (; i < n && fmt[i] >= '0' && fmt[i] <= '9'; ++i)
          if ((v = v * 10 + (fmt[i] - '0')) > kMaxWidth) return false;
      }
      return true;
    };
    long long width, prec = -1;
    if (!number(width)) return Refused();
    if (i < n && fmt[i] == '.') {
      ++i;
      if (!number(prec)) return Refused();
      if (prec < 0) prec = 0;
    }
    if (i >= n) return Refused();
    const char conv = fmt[i];
    const std::string convs = "sduxX";
    if (convs.find(conv) == std::string::npos) return Refused();
    const TArg* a = take();
    if (!a || IsText(*a) != (conv == 's')) return Refused();
    if (conv == 's') {
      // C leaves '0' with %s undefined and ends a text at its first NUL.
      if (flags.find('0') != std::string::npos || a->S.find('\0') != std::string::npos) r.Comparable = false;
    } else if (conv == 'd') {
      if (!IsSigned(*a)) r.Comparable = false;
    } else if (a->Type == TArgType::Int64 && a->I < 0) {
      r.Comparable = false;  // the formatter shows the 32-bit pattern down to INT32_MIN
    }
    // C writes no digits for a zero value with precision 0; the formatter writes "0".
    if (conv != 's' && prec == 0 && (IsSigned(*a) ? a->I == 0 : a->U == 0)) r.Comparable = false;
    if (!r.Comparable) continue;
    const std::string directive = "%" + flags + "*.*" + (conv == 's' ? std::string("s") : std::string("ll") + conv);
    r.Text += CFormat(directive, static_cast<int>(width < 0 ? 0 : width), static_cast<int>(prec), *a);
  }
  return r;
}

[[noreturn]] void Finding(const std::string& fmt, const std::string& what) {
  std::fprintf(stderr, "FINDING: format \"%s\": %s\n", fmt.c_str(), what.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string fmt = in.ConsumeRandomLengthString(256);
  const bool limited = in.ConsumeBool();
  const size_t limit = limited ? in.ConsumeIntegralInRange<size_t>(0, kMaxArgs) : static_cast<size_t>(-1);
  std::vector<TArg> args(in.ConsumeIntegralInRange<size_t>(0, kMaxArgs));
  for (TArg& a : args) {
    a.Type = static_cast<TArgType>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(TArgType::Count) - 1));
    switch (a.Type) {
      case TArgType::Int: a.I = in.ConsumeIntegral<int>(); break;
      case TArgType::UInt: a.U = in.ConsumeIntegral<unsigned>(); break;
      case TArgType::Int64: a.I = in.ConsumeIntegral<long long>(); break;
      case TArgType::UInt64: a.U = in.ConsumeIntegral<unsigned long long>(); break;
      case TArgType::String: a.S = in.ConsumeRandomLengthString(64); break;
      default: {
        a.S = in.ConsumeRandomLengthString(64);
        a.S.resize(a.S.find('\0') == std::string::npos ? a.S.size() : a.S.find('\0'));
      }
    }
  }
  std::vector<TFormatArg> fargs;
  for (const TArg& a : args) fargs.push_back(ToFormatArg(a));

  const TExpected want = Model(fmt, args, limit);
  std::string got;
  try {
    got = CallFormatter(fmt, fargs, limited, limit, std::make_index_sequence<kMaxArgs + 1>());
  } catch (const zqn::EFormatError& e) {
    if (!want.Refused) Finding(fmt, std::string("refused a sound format: ") + e.what());
    return 0;
  } catch (const std::exception& e) {
    Finding(fmt, std::string("raised other than EFormatError: ") + e.what());
  } catch (...) {
    Finding(fmt, "raised a foreign exception");
  }
  if (want.Refused) Finding(fmt, "accepted a format it has to refuse; gave \"" + got + "\"");
  if (want.Comparable && got != want.Text)
    Finding(fmt, "gave \"" + got + "\" where snprintf gives \"" + want.Text + "\"");
  return 0;
}
