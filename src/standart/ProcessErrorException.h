// The exception that error processing raises, with its parameter block and parameter
// object, readable through IExceptionInfo and IExceptionParam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/platform.h"
#include "standart/stdtypes.h"

namespace zqn {

// The platform's streamable object base: what a parameter object of an exception is.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
};

// A list of text lines.
using TStrings = std::vector<std::string>;

// The parameter block of a ProcessErrorException, as a memory block or a size.
struct IExceptionParam : IInterface {
  virtual uint32_t ZQN_REGISTER GetParamMem() = 0;
  virtual void ZQN_REGISTER SetParamMem(uint32_t h) = 0;
  virtual int32_t ZQN_REGISTER GetParamSize() = 0;
  virtual void ZQN_REGISTER SetParamSize(int32_t s) = 0;
};
constexpr TGUID IID_IExceptionParam = {0xE0ED0B79, 0xA978, 0x41AE, {0x9E, 0xFA, 0x4A, 0xEB, 0xCD, 0xFF, 0x58, 0xC8}};

// Answered by a parameter object that carries a stack dump. The list belongs to the object.
struct IErrorStackStrings : IInterface {
  virtual TStrings* ZQN_REGISTER GetErrorStack() = 0;
};
constexpr TGUID IID_IErrorStackStrings = {0xADC5D395, 0x8B97, 0x4D0E, {0x84, 0x5A, 0xB6, 0x0A, 0xFB, 0xFB, 0xF1, 0x41}};

// A message that starts with this character was final when it was handed over.
constexpr char16_t TransferMessageChar = u'\u0001';

// Message format of ProcessErrorException: the code, then the text.
extern std::string ZQNErrorFormat;

// "ZQNERR(code):mes", or mes without its first character when that is TransferMessageChar.
std::string ErrorMessageForException(int32_t code, const std::string& mes);

// The exception that error processing raises. It owns its parameter block (a memory
// block of the platform) and its parameter object. A copy (the exception machinery may
// make one) gets a copy of the block and shares the object.
class ProcessErrorException : public TInterfacedException, public IExceptionParam {
 public:
  ProcessErrorException(int32_t code, const std::string& mes);
  // Takes ownership of aParamObj (null allowed).
  ProcessErrorException(int32_t code, const std::string& mes, TPersistent* aParamObj);
  ProcessErrorException(const ProcessErrorException& o);
  ProcessErrorException& operator=(const ProcessErrorException&) = delete;
  ~ProcessErrorException() override;
  const char* ClassName() const override { return "ProcessErrorException"; }

  bool GetInterface(const TGUID& iid, void** obj) override;
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override;
  int32_t ZQN_STDCALL _AddRef() override { return 1; }
  int32_t ZQN_STDCALL _Release() override { return 1; }
  int32_t ZQN_STDCALL GetErrorCode() override { return ErrorCode; }

  uint32_t ZQN_REGISTER GetParamMem() override { return ParamMem; }
  // Does not free a block it replaces.
  void ZQN_REGISTER SetParamMem(uint32_t h) override { ParamMem = h; }
  int32_t ZQN_REGISTER GetParamSize() override { return ParamSize; }
  void ZQN_REGISTER SetParamSize(int32_t s) override { ParamSize = s; }

  TPersistent* GetParamObj() const { return fParamObj.get(); }
  // Frees the parameter block and the current object, then takes ownership of aParamObj.
  void SetParamObj(TPersistent* aParamObj);
  // The parameter object's stack lines, or null.
  TStrings* ErrorStack();

  int32_t ErrorCode;

 private:
  platform::TMemHandle ParamMem = 0;
  int32_t ParamSize = 0;
  std::shared_ptr<TPersistent> fParamObj;
};

}  // namespace zqn
