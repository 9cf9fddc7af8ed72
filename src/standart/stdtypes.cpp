// Basic types of the library; see stdtypes.h.
#include "standart/stdtypes.h"

#include "standart/Format.h"

namespace zqn {

EAssertionFailed::EAssertionFailed(const std::string& text, const char* unit, int line)
    : Exception(Format("%s (%s, line %d)", text, unit ? unit : "", line)) {}

void AssertFailed(const std::string& text, const char* unit, int line) {
  throw EAssertionFailed(text, unit, line);
}

}  // namespace zqn
