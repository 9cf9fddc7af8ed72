// The exception that error processing raises; see ProcessErrorException.h.
#include <cstring>

#include "standart/Format.h"
#include "standart/ProcessErrorException.h"

namespace zqn {

std::string ZQNErrorFormat = "ZQNERR(%d):%s";

std::string ErrorMessageForException(int32_t code, const std::string& mes) {
  // TransferMessageChar is U+0001, one byte in UTF-8.
  if (!mes.empty() && mes[0] == '\x01') return mes.substr(1);
  return Format(ZQNErrorFormat, code, mes);
}

// Each constructor records the code that creates the exception as its raise site.
ProcessErrorException::ProcessErrorException(int32_t code, const std::string& mes)
    : TInterfacedException(ErrorMessageForException(code, mes)), ErrorCode(code) {
  FRaiseAddress = __builtin_return_address(0);
}

ProcessErrorException::ProcessErrorException(int32_t code, const std::string& mes, TPersistent* aParamObj)
    : ProcessErrorException(code, mes) {
  FRaiseAddress = __builtin_return_address(0);
  SetParamObj(aParamObj);
}

ProcessErrorException::ProcessErrorException(const ProcessErrorException& o)
    : TInterfacedException(o), IExceptionParam(), ErrorCode(o.ErrorCode), ParamSize(o.ParamSize),
      fParamObj(o.fParamObj) {
  // Each copy owns a block of its own, so that each may free it.
  if (o.ParamMem != 0) {
    size_t n = platform::MemBlockSize(o.ParamMem);
    const void* src = platform::MemBlockLock(o.ParamMem);
    if (src) {
      ParamMem = platform::MemBlockAlloc(n);
      void* dst = platform::MemBlockLock(ParamMem);
      if (dst && n) std::memcpy(dst, src, n);
    }
  }
}

ProcessErrorException::~ProcessErrorException() {
  if (ParamMem != 0) platform::MemBlockFree(ParamMem);
}

bool ProcessErrorException::GetInterface(const TGUID& iid, void** obj) {
  if (iid == IID_IExceptionParam) {
    *obj = static_cast<IExceptionParam*>(this);
    return true;
  }
  return TInterfacedException::GetInterface(iid, obj);
}

HResult ProcessErrorException::QueryInterface(const TGUID* iid, void** obj) {
  return TInterfacedException::QueryInterface(iid, obj);
}

void ProcessErrorException::SetParamObj(TPersistent* aParamObj) {
  if (ParamMem != 0) {
    platform::MemBlockFree(ParamMem);
    ParamMem = 0;
  }
  // Handing back the object already held keeps it: freeing it first would leave the
  // exception holding a freed object.
  if (aParamObj && aParamObj == fParamObj.get()) return;
  fParamObj.reset();
  if (aParamObj) fParamObj.reset(aParamObj);
}

TStrings* ProcessErrorException::ErrorStack() {
  void* i = nullptr;
  if (!fParamObj || !SafeGetInterface(fParamObj.get(), IID_IErrorStackStrings, &i)) return nullptr;
  try {
    return static_cast<IErrorStackStrings*>(i)->GetErrorStack();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zqn
