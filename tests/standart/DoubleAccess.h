// The tests' side of the error library's test double: its control functions, found in
// the library that the binding loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "standart/errors.h"

namespace zqn_test {

// The initial -1 in NeedRaiseOnEntry cannot come from the double, which keeps that value as an
// unsigned byte, so a record that was not filled in stands out in a comparison.
struct TDoubleReceived {
  zqn::tNewErrorInfo Rec;
  int NeedRaiseOnEntry = -1;
  void* ErrorInfoArg = nullptr;
  int ArgsHigh = 0;
};

class TDouble {
 public:
  // Binds the library first, so that the double is the module the binding uses.
  TDouble() {
    zqn::CheckLoadLibrary();
    h_ = zqn::platform::LoadModule(zqn::DLL_FILE_NAME);
  }
  // F must be the exact function pointer type of the export, because the lookup goes by name alone
  // and the cast hides a wrong signature from the compiler.
  template <class F>
  F Fn(const char* name) const {
    void* p = zqn::platform::GetModuleProc(h_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
  }
  void Reset() const { Fn<void (*)()>("DoubleReset")(); }
  void SetNeedProcess(bool on) const { Fn<void (*)(int)>("DoubleSetNeedProcess")(on); }
  void SetRaise(bool on, const char* last, const char16_t* longMessage = nullptr) const {
    Fn<void (*)(int, const char*, const char16_t*)>("DoubleSetRaise")(on, last, longMessage);
  }
  void SetVersion(int v) const { Fn<void (*)(int)>("DoubleSetVersion")(v); }
  zqn::pErrorInfo Info() const { return Fn<zqn::pErrorInfo (*)()>("DoubleErrorInfo")(); }
  int Calls(const char* name) const { return Fn<int (*)(const char*)>("DoubleCalls")(name); }
  int RecordCount() const { return Fn<int (*)()>("DoubleRecordCount")(); }
  // The double copies into r, so the result stays usable after a later Reset or report.
  TDoubleReceived Record(int i) const {
    TDoubleReceived r;
    Fn<void (*)(int, zqn::tNewErrorInfo*, int*, void**, int*)>("DoubleGetRecord")(i, &r.Rec, &r.NeedRaiseOnEntry,
                                                                                 &r.ErrorInfoArg, &r.ArgsHigh);
    return r;
  }
  // Needs at least one record: with none the index is -1, which the double turns into a huge
  // size_t, and its at() throws std::out_of_range.
  TDoubleReceived LastRecord() const { return Record(RecordCount() - 1); }
  int LineCount() const { return Fn<int (*)()>("DoubleLineCount")(); }
  // The text is copied into the string at once, because the double's pointer lasts only until the
  // next call into it.
  std::string Line(int i, int* logType) const { return Fn<const char* (*)(int, int*)>("DoubleLine")(i, logType); }

 private:
  zqn::platform::TModuleHandle h_ = nullptr;
};

inline std::string Short(const zqn::TShortString& s) { return std::string(s.Data, s.Len); }

}  // namespace zqn_test
