// The library's one formatter: printf-style %s %d %u %x %X with flags '-' and '0',
// width and precision (digits or '*') and %%. Arguments are typed; a missing, surplus-
// free or mistyped argument raises EFormatError and never reads memory that is not there.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "standart/stdtypes.h"

namespace zqn {

class EFormatError : public Exception {
 public:
  using Exception::Exception;
};

class TFormatArg {
 public:
  enum class Kind { Int, UInt, Str };
  TFormatArg(int v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(long v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(long long v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(unsigned v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(unsigned long v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(const std::string& s) : kind_(Kind::Str), s_(&s) {}
  TFormatArg(const char* s) : kind_(Kind::Str), c_(s ? s : "") {}
  TFormatArg(bool) = delete;
  TFormatArg(const void*) = delete;

  Kind kind() const { return kind_; }
  long long AsInt() const { return kind_ == Kind::Int ? i_ : static_cast<long long>(u_); }
  unsigned long long AsUInt() const { return kind_ == Kind::UInt ? u_ : static_cast<unsigned long long>(i_); }
  std::string AsStr() const { return s_ ? *s_ : std::string(c_ ? c_ : ""); }

 private:
  Kind kind_;
  long long i_ = 0;
  unsigned long long u_ = 0;
  const std::string* s_ = nullptr;
  const char* c_ = nullptr;
};

// Formats fmt (UTF-8) with args. Raises EFormatError for a bad format or argument.
std::string FormatArgs(const std::string& fmt, std::initializer_list<TFormatArg> args);

// As above, with a list built at run time.
std::string FormatArgs(const std::string& fmt, const std::vector<TFormatArg>& args);

// As FormatArgs, but refuses a format that asks for more than maxArgs arguments.
std::string FormatArgsLimited(const std::string& fmt, std::initializer_list<TFormatArg> args, size_t maxArgs);

template <class... A>
std::string Format(const std::string& fmt, const A&... a) {
  return FormatArgs(fmt, {TFormatArg(a)...});
}

}  // namespace zqn
