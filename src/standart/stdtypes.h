// Basic types of the library: the exception base, the abort exception, the assertion
// failure, the exceptions that answer interfaces, and the byte stream interface the
// log files serve.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "platform/com.h"
#include "platform/platform.h"

namespace zqn {

// The library's exception base. The message is the exception's text (UTF-8). The
// constructors keep the address of the code that created the exception (the raise
// site of a throw expression), which the error processor hands to the error library.
class Exception : public std::exception {
 public:
  Exception();
  explicit Exception(std::string message);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception() = default;
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }
  // The name the class was declared with.
  virtual const char* ClassName() const { return "Exception"; }
  // Where the exception was created; never null for a library exception.
  const void* RaiseAddress() const { return FRaiseAddress; }

 protected:
  std::string FMessage;
  const void* FRaiseAddress = nullptr;
};

// The silent exception: ends an operation without being an error.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EAbort"; }
};

// An internal consistency check that failed: "%s (%s, line %d)". Raised through
// AssertFailed, it keeps the address of the failed check.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& text, const char* unit, int line);
  EAssertionFailed(const std::string& text, const char* unit, int line, const void* raiseAddress);
  const char* ClassName() const override { return "EAssertionFailed"; }
};

[[noreturn]] void AssertFailed(const std::string& text, const char* unit, int line);

// ZQN_ASSERT(condition, "message", "common.lib/QueuedWriteFile")
#define ZQN_ASSERT(cond, text, unit)                          \
  do {                                                        \
    if (!(cond)) ::zqn::AssertFailed((text), (unit), __LINE__); \
  } while (0)

// A byte stream of which the log files serve only Write. Its slot order is part of the
// error library's boundary too.
struct ITransportStream : IInterface {
  virtual int32_t ZQN_STDCALL Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t ZQN_STDCALL Write(const void* Buffer, int32_t Count) = 0;
  virtual int32_t ZQN_STDCALL Seek(int32_t Offset, uint16_t Origin) = 0;
  virtual void ZQN_STDCALL SetSize(int32_t NewSize) = 0;
};

constexpr TGUID IID_ITransportStream = {0x0BB9C771, 0xAC48, 0x4546, {0xB4, 0x97, 0x4A, 0x97, 0x5A, 0x57, 0x7A, 0x24}};

// ---- Exceptions read through interfaces --------------------------------------------

// A short string: one length byte, then up to 255 bytes of 8-bit text.
#pragma pack(push, 1)
struct TShortString {
  uint8_t Len;
  char Data[255];
};
#pragma pack(pop)
static_assert(sizeof(TShortString) == 256, "a short string is 256 bytes");

// Stores the first 255 bytes of s.
void SetShortString(TShortString& dst, const AnsiString& s);
AnsiString ShortStringToAnsi(const TShortString& s);

// Code, text and class name of an exception, readable without knowing its class.
struct IExceptionInfo : IInterface {
  virtual int32_t ZQN_STDCALL GetErrorCode() = 0;
  // The message as NUL-terminated UTF-16; never null.
  virtual const char16_t* ZQN_STDCALL GetErrorMessage() = 0;
  // The class name as a short string.
  virtual const TShortString* ZQN_REGISTER ClassNamePtr() = 0;
};

constexpr TGUID IID_IExceptionInfo = {0xF025C56B, 0x0463, 0x4AD7, {0xB6, 0x31, 0x44, 0x98, 0x66, 0xC8, 0xE3, 0x4B}};

// The interface table of a class that implements several interfaces: answers an
// interface by GUID, as the class's QueryInterface does. A class with one interface
// base needs none; with two, the table is the one way in that is not ambiguous.
class TInterfaceLookup {
 public:
  virtual bool GetInterface(const TGUID& iid, void** obj) = 0;

 protected:
  ~TInterfaceLookup() = default;
};

// An exception that answers IExceptionInfo. Its references do not count: _AddRef and
// _Release change nothing, and the exception lives as long as the exception machinery
// (or whoever holds it) keeps it; a reference must not outlive the handler.
class TInterfacedException : public Exception, public IExceptionInfo, public TInterfaceLookup {
 public:
  // Out of line, like the base's, so that the raise site recorded is the code that
  // creates the exception.
  TInterfacedException();
  explicit TInterfacedException(std::string message);
  TInterfacedException(const TInterfacedException& o) : Exception(o) {}
  TInterfacedException& operator=(const TInterfacedException& o) {
    Exception::operator=(o);
    return *this;
  }
  const char* ClassName() const override { return "TInterfacedException"; }

  bool GetInterface(const TGUID& iid, void** obj) override;
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override { return 1; }
  int32_t ZQN_STDCALL _Release() override { return 1; }
  int32_t ZQN_STDCALL GetErrorCode() override { return -1; }
  const char16_t* ZQN_STDCALL GetErrorMessage() override;
  const TShortString* ZQN_REGISTER ClassNamePtr() override;

 private:
  // Views of the message and class name in the forms the interface hands out; they
  // are rebuilt only when what they show has changed, so an address stays valid while
  // the message does.
  std::string FMessageSeen;
  std::u16string FMessage16;
  TShortString FClassName{};
};

// Asks Obj, through what its class implements, for the interface iid. False when the
// object does not answer it or asking raises; the exception is swallowed.
template <class T>
bool SafeGetInterface(T* Obj, const TGUID& iid, void** aint) {
  if (aint) *aint = nullptr;
  if (!Obj || !aint) return false;
  try {
    using U = std::remove_const_t<T>;
    U* o = const_cast<U*>(Obj);
    void* r = nullptr;
    TInterfaceLookup* table = nullptr;
    if constexpr (std::is_base_of<TInterfaceLookup, U>::value)
      table = o;
    else
      table = dynamic_cast<TInterfaceLookup*>(o);
    if (table) {
      if (!table->GetInterface(iid, &r) || !r) return false;
    } else {
      IInterface* i = nullptr;
      if constexpr (!std::is_base_of<TInterfaceLookup, U>::value) i = dynamic_cast<IInterface*>(o);
      if (!i || i->QueryInterface(&iid, &r) != S_OK_ || !r) return false;
    }
    *aint = r;
    return true;
  } catch (...) {
    return false;
  }
}

// The exception in flight of the calling thread as an object, or null when none is
// being handled or it is not a class object of the standard exception family.
const std::exception* CurrentExceptionObject(std::exception_ptr& keepAlive);

}  // namespace zqn
