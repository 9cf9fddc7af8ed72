// Basic types of the library; see stdtypes.h.
#include "standart/stdtypes.h"

#include <cstring>

#include "standart/Format.h"

namespace zqn {

// Kept out of line so that the return address is the code that creates the exception.
Exception::Exception() : FRaiseAddress(__builtin_return_address(0)) {}

Exception::Exception(std::string message)
    : FMessage(std::move(message)), FRaiseAddress(__builtin_return_address(0)) {}

// The return address is read here and passed on, because inside the delegated constructor it would
// point back into this one.
EAssertionFailed::EAssertionFailed(const std::string& text, const char* unit, int line)
    : EAssertionFailed(text, unit, line, __builtin_return_address(0)) {}

EAssertionFailed::EAssertionFailed(const std::string& text, const char* unit, int line, const void* raiseAddress)
    : Exception(Format("%s (%s, line %d)", text, unit ? unit : "", line)) {
  // Replaces the address the base constructor recorded, which lies inside this constructor.
  FRaiseAddress = raiseAddress;
}

void AssertFailed(const std::string& text, const char* unit, int line) {
  // The check that failed is where the exception comes from, not this function.
  throw EAssertionFailed(text, unit, line, __builtin_return_address(0));
}

void SetShortString(TShortString& dst, const AnsiString& s) {
  // Longer texts are cut to the buffer without an error. Bytes behind Len keep their old content
  // and no terminator is added, so Len alone marks the end.
  size_t n = s.size() < sizeof dst.Data ? s.size() : sizeof dst.Data;
  dst.Len = static_cast<uint8_t>(n);
  if (n) std::memcpy(dst.Data, s.data(), n);
}

AnsiString ShortStringToAnsi(const TShortString& s) { return AnsiString(s.Data, s.Len); }

TInterfacedException::TInterfacedException() { FRaiseAddress = __builtin_return_address(0); }

// The base constructor has just recorded an address inside this constructor, so the body
// overwrites it with the real creator's.
TInterfacedException::TInterfacedException(std::string message) : Exception(std::move(message)) {
  FRaiseAddress = __builtin_return_address(0);
}

bool TInterfacedException::GetInterface(const TGUID& iid, void** obj) {
  // Both identifiers yield the same IExceptionInfo pointer. On any other identifier obj is left
  // untouched; QueryInterface has already set it to null for its callers.
  if (iid == IID_IExceptionInfo || iid == IID_IInterface) {
    *obj = static_cast<IExceptionInfo*>(this);
    return true;
  }
  return false;
}

HResult TInterfacedException::QueryInterface(const TGUID* iid, void** obj) {
  if (!obj) return E_NOINTERFACE_;
  *obj = nullptr;
  if (!iid) return E_NOINTERFACE_;
  return GetInterface(*iid, obj) ? S_OK_ : E_NOINTERFACE_;
}

const char16_t* TInterfacedException::GetErrorMessage() {
  // Converts again only when the message has changed since the last call. The returned pointer
  // belongs to this object and is good until the next conversion.
  if (FMessage16.empty() || FMessageSeen != FMessage) {
    FMessageSeen = FMessage;
    FMessage16 = platform::Utf8ToUtf16(FMessage);
  }
  return FMessage16.c_str();
}

const TShortString* TInterfacedException::ClassNamePtr() {
  const char* n = ClassName();
  SetShortString(FClassName, n ? n : "");
  return &FClassName;
}

// Null has two meanings: with keepAlive empty no exception is being handled, otherwise the
// exception is not a std::exception. The result must not be used after keepAlive is released.
const std::exception* CurrentExceptionObject(std::exception_ptr& keepAlive) {
  keepAlive = std::current_exception();
  if (!keepAlive) return nullptr;
  try {
    // Rethrowing and catching at once is how the object behind an exception_ptr is reached.
    std::rethrow_exception(keepAlive);
  } catch (const std::exception& e) {
    // The object lives on in keepAlive after this handler ends.
    return &e;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace zqn
