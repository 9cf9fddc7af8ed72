// Basic types of the library: the exception base, the abort exception, the assertion
// failure and the byte stream interface the log files serve.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/com.h"

namespace zqn {

// The library's exception base. The message is the exception's text (UTF-8).
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  virtual ~Exception() = default;
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }
  // The name the class was declared with.
  virtual const char* ClassName() const { return "Exception"; }

 protected:
  std::string FMessage;
};

// The silent exception: ends an operation without being an error.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EAbort"; }
};

// An internal consistency check that failed: "%s (%s, line %d)".
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& text, const char* unit, int line);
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

}  // namespace zqn
