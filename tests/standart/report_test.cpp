// Reports through the error processor, as the error library's test double receives them:
// the record of each kind of report, the raise on the library's request, the long-text
// line and the rule for when the library is asked to cut its error file.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "standart/DoubleAccess.h"
#include "standart/errors.h"

using namespace zqn;
using zqn_test::Short;
using zqn_test::TDouble;
using zqn_test::TDoubleReceived;

namespace {

// The clock of these tests. It is a global because the tick source is a plain function pointer,
// which can carry no data of its own.
uint32_t gTick = 1000;
uint32_t TestTick() { return gTick; }

// The double, the hooks and the cut state belong to the whole process, so every test has to start
// from a known state and leave no hook behind.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    d.Reset();
    gTick = 1000;
    SetTickSource(&TestTick);
    // Puts the report count and the time of the last cut back to 0. Without it the reports of
    // earlier tests would count towards the next cut request.
    ResetCutState();
  }
  // Runs after a failed assertion too, so a hook that refers to one test's data does not stay
  // active in the next.
  void TearDown() override {
    SetTickSource(nullptr);
    OnProcessError = nullptr;
    OutStringToLogProc = nullptr;
  }
  TDouble d;
};

// Reports from inside the handler of the exception that throwIt raises.
template <class F>
TDoubleReceived ReportWhileHandling(TDouble& d, int32_t code, const std::string& text, F throwIt, int err = platform::kErrIo) {
  try {
    throwIt();
  } catch (...) {
    // Set inside the handler, directly before the report, because throwing and catching may
    // themselves change the system error. If the report raises, the exception leaves this function
    // and no record is returned.
    platform::SetLastSystemError(err);
    ProcessError(code, text);
  }
  return d.LastRecord();
}

}  // namespace

TEST_F(Report, ErrorWhileHandlingAnException) {
  const void* raisedAt = nullptr;
  TDoubleReceived r = ReportWhileHandling(d, 101, "transformation failed", [&] {
    // The exception is built before it is thrown so that its address can be read. The thrown copy
    // keeps that address, which is what the record must show.
    Exception e("disk gone");
    raisedAt = e.RaiseAddress();
    throw e;
  }, platform::kErrDiskFull);
  // Refers into r, so it is used only up to the point where r takes the next report.
  const tNewErrorInfo& rec = r.Rec;
  EXPECT_EQ(rec.Size, static_cast<int32_t>(kNewErrorInfoSize));
  EXPECT_EQ(rec.Code, 101);
  EXPECT_EQ(Short(rec.ErrorMessage), "transformation failed");
  EXPECT_EQ(rec.LogLevel, llError);
  EXPECT_EQ(rec.WinErr, static_cast<uint32_t>(platform::kErrDiskFull));
  ASSERT_NE(raisedAt, nullptr);
  EXPECT_EQ(rec.ErrAddr, reinterpret_cast<uintptr_t>(raisedAt));
  // A frame value is present only because the report comes from inside a handler; outside one the
  // field stays 0.
  EXPECT_NE(rec.ExcEBP, 0u);
  EXPECT_EQ(Short(rec.OldExceptionText), "disk gone");
  EXPECT_EQ(rec.OldExceptionLongTextLen, 9);
  EXPECT_EQ(std::string(rec.OldExceptionLongText, 9), "disk gone");
  EXPECT_EQ(rec.LongLastErrorMessageLen, 0);
  EXPECT_EQ(rec.State, 0);
  EXPECT_EQ(rec.reserved, 0);
  EXPECT_EQ(rec.ToIgnoreOnce, 0);
  EXPECT_EQ(rec.WriteTo, nullptr);
  EXPECT_EQ(r.NeedRaiseOnEntry, 0);
  EXPECT_EQ(r.ErrorInfoArg, nullptr);
  // The number is the highest index of the argument list, so -1 means an empty one.
  EXPECT_EQ(r.ArgsHigh, -1);
  EXPECT_EQ(d.Calls("NeedProcessForCode"), 1);
  EXPECT_EQ(d.Calls("GetErrorInfoPtr"), 0) << "no raise, no error state read";

  // An exception of another family: its text, and the handler as the raise site.
  r = ReportWhileHandling(d, 101, "x", [] { throw std::runtime_error("foreign"); });
  EXPECT_EQ(Short(r.Rec.OldExceptionText), "foreign");
  // The value must lie above 1, because 1 is the mark for an abort exception.
  EXPECT_GT(r.Rec.ErrAddr, 1u);
  // One whose text cannot be read.
  r = ReportWhileHandling(d, 101, "x", [] { throw 7; });
  EXPECT_EQ(Short(r.Rec.OldExceptionText), "Unknown exception");
}

// Code 99 is on the lesser side, unlike the 101 of the other tests. A system error is set in both
// rounds and an exception is in flight in one, so the zeros show that neither was taken into the
// record.
TEST_F(Report, LesserCodeCarriesNoContext) {
  for (bool inHandler : {true, false}) {
    TDoubleReceived r;
    if (inHandler) {
      r = ReportWhileHandling(d, 99, "notice", [] { throw Exception("ignored"); });
    } else {
      platform::SetLastSystemError(platform::kErrIo);
      ProcessError(99, "notice");
      r = d.LastRecord();
    }
    EXPECT_EQ(r.Rec.Code, 99);
    EXPECT_EQ(r.Rec.LogLevel, llDebug);
    EXPECT_EQ(r.Rec.WinErr, 0u);
    EXPECT_EQ(r.Rec.ErrAddr, 0u);
    EXPECT_EQ(r.Rec.ExcEBP, 0u);
    EXPECT_EQ(r.Rec.OldExceptionText.Len, 0);
    EXPECT_EQ(r.Rec.OldExceptionLongTextLen, 0);
    EXPECT_EQ(Short(r.Rec.ErrorMessage), "notice");
  }
}

TEST_F(Report, AbortExceptionGivesAddressOne) {
  // Not derived from EAbort and spelled in another letter case, so it counts as an abort only if
  // the class name decides and case is ignored.
  class TQuiet : public TInterfacedException {
   public:
    using TInterfacedException::TInterfacedException;
    const char* ClassName() const override { return "eaBORT"; }
  };
  for (int kind = 0; kind < 2; ++kind) {
    TDoubleReceived r = ReportWhileHandling(d, 101, "stopped", [&] {
      if (kind == 0) throw EAbort("silent");
      throw TQuiet("silent too");
    }, EINTR);
    // The 1 stands in place of a raise address, and the text stays empty. The system error and the
    // error level are still recorded, as for other reports with this code.
    EXPECT_EQ(r.Rec.ErrAddr, 1u) << kind;
    EXPECT_EQ(r.Rec.OldExceptionText.Len, 0);
    EXPECT_EQ(r.Rec.OldExceptionLongTextLen, 0);
    EXPECT_EQ(r.Rec.WinErr, static_cast<uint32_t>(EINTR));
    EXPECT_EQ(r.Rec.LogLevel, llError);
  }
}

// With no exception in flight the address is 0 and not the 1 of an abort, but the system error is
// still read.
TEST_F(Report, OutsideAnyHandler) {
  platform::SetLastSystemError(platform::kErrAccessDenied);
  ProcessError(101, "no exception");
  TDoubleReceived r = d.LastRecord();
  EXPECT_EQ(r.Rec.WinErr, static_cast<uint32_t>(platform::kErrAccessDenied));
  EXPECT_EQ(r.Rec.ExcEBP, 0u);
  EXPECT_EQ(r.Rec.ErrAddr, 0u);
  EXPECT_EQ(r.Rec.OldExceptionText.Len, 0);
  EXPECT_EQ(r.Rec.OldExceptionLongTextLen, 0);
}

TEST_F(Report, LongTextsAreCut) {
  std::string big(5000, 'x');
  // A repeating alphabet instead of one letter, so that a text cut at the wrong place or copied
  // with a shift does not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  TDoubleReceived r = ReportWhileHandling(d, 101, big, [&] { throw Exception(big); });
  // The two limits are separate: the short texts keep 255 bytes, the most that a one-byte length
  // can express, while the long text keeps 4096.
  EXPECT_EQ(Short(r.Rec.ErrorMessage), big.substr(0, 255));
  EXPECT_EQ(Short(r.Rec.OldExceptionText), big.substr(0, 255));
  EXPECT_EQ(r.Rec.OldExceptionLongTextLen, 4096);
  EXPECT_EQ(std::string(r.Rec.OldExceptionLongText, 4096), big.substr(0, 4096));
  EXPECT_EQ(d.LineCount(), 0) << "a report's text is cut before formatting: no long-text line";
}

TEST_F(Report, FormatSpecifiersInTheTextAreHarmless) {
  d.SetVersion(18);  // before long texts: the text goes through the formatter here
  // These texts would ask for arguments that were not passed. Each must arrive unchanged, and the
  // failed formatting must neither raise nor produce a line.
  for (const char* text : {"100 %", "%s%s%s%n%x", "%", "%*d"}) {
    ProcessError(101, text);
    EXPECT_EQ(Short(d.LastRecord().Rec.ErrorMessage), text);
  }
  EXPECT_EQ(d.RecordCount(), 4);
  EXPECT_EQ(d.LineCount(), 0);
  EXPECT_EQ(CutCheckCount(), 4) << "the cut check still ran for each";
}

// A line is written only if the formatted text is longer than 256 bytes. 250 letters plus the 6 of
// "-tail-" make 256 and give none; with "12" added it is 258 and the line appears. The format
// itself must fit in the record's 255 bytes: 230 letters and nine %s take 248 and expand to 284.
TEST_F(Report, LongTextLineOfAFormattedRecord) {
  d.SetVersion(18);  // before long texts: the record's message is formatted here
  TVarRec s{}, i{};
  s.VType = vtPChar;
  s.VPChar = "-tail-";
  i.VType = vtInteger;
  i.VInteger = 12;
  // The record keeps 255 bytes of the message: only arguments make the text longer.
  struct {
    std::string fmt;
    std::vector<TVarRec> args;
    std::string line;  // "" for none
  } cases[] = {
      {std::string(300, 'a'), {}, ""},
      {std::string(250, 'b') + "%s", {s}, ""},  // 256 bytes: not longer than 256
      {std::string(250, 'c') + "%s%d", {s, i}, "Full text for 101: " + std::string(250, 'c') + "-tail-12"},
      {std::string(250, 'd') + "%s%d", {s}, ""},  // formatting fails: swallowed
      {std::string(230, 'f') + "%s%s%s%s%s%s%s%s%s", {s, s, s, s, s, s, s, s, s},
       "Full text for 101: " + std::string(230, 'f') + "-tail--tail--tail--tail--tail--tail--tail--tail--tail-"},
  };
  for (auto& c : cases) {
    tNewErrorInfo rec;
    std::memset(&rec, 0, sizeof rec);
    FillNewErrorInfo(101, c.fmt, rec);
    const int before = d.LineCount();
    // The highest index is the number of arguments less one, so an empty list is passed as null
    // with -1.
    ProcessFormatErrorRec(rec, nullptr, c.args.empty() ? nullptr : c.args.data(),
                          static_cast<int32_t>(c.args.size()) - 1, nullptr, retNo);
    // The distance from the start of the table is the case number, so each case, also the one that
    // fails to format, must have added exactly one record.
    EXPECT_EQ(d.RecordCount(), 1 + static_cast<int>(&c - cases));
    ASSERT_EQ(d.LineCount() - before, c.line.empty() ? 0 : 1) << c.fmt;
    if (!c.line.empty()) {
      int type = -1;
      EXPECT_EQ(d.Line(d.LineCount() - 1, &type), c.line);
      EXPECT_EQ(type, lgErrors);
    }
  }

  // A replacement for the line output takes the line instead of the library.
  static std::vector<std::string> replaced;
  // The hook is a plain function pointer, so the lambda may capture nothing and writes to a static
  // list. The log type is put before the text as a number, which gives the leading 0 expected
  // below.
  OutStringToLogProc = [](tLogType t, const char* str) { replaced.push_back(std::to_string(t) + str); };
  tNewErrorInfo rec;
  std::memset(&rec, 0, sizeof rec);
  FillNewErrorInfo(101, std::string(250, 'e') + "%s%d", rec);
  TVarRec both[] = {s, i};
  int before = d.LineCount();
  ProcessFormatErrorRec(rec, nullptr, both, 1, nullptr, retNo);
  EXPECT_EQ(d.LineCount(), before);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0], "0Full text for 101: " + std::string(250, 'e') + "-tail-12");

  // From version 19 on the library makes long texts itself.
  OutStringToLogProc = nullptr;
  d.SetVersion(19);
  // The same record and arguments that gave a line under version 18 give none now, so the version
  // is asked for again and not remembered from the first report.
  ProcessFormatErrorRec(rec, nullptr, both, 1, nullptr, retNo);
  EXPECT_EQ(d.LineCount(), before);
}

// The long message is used only if one was filled in and the version is at least 19. Under version
// 18 the double fills it too, but the raise falls back to FLastErrorMessage.
TEST_F(Report, RaiseOnTheLibrarysRequest) {
  struct {
    int version;
    const char16_t* longMessage;
    std::string want;
  } cases[] = {
      {20, nullptr, "ZQNERR(101):last error text"},
      {20, u"the long message \u00e9", "ZQNERR(101):the long message \u00e9"},
      {19, u"long \u0444", "ZQNERR(101):long \u0444"},
      {18, u"long but too old", "ZQNERR(101):last error text"},
  };
  for (auto& c : cases) {
    // Has to come first, since it also clears the raise request and the error state that are set
    // next.
    d.Reset();
    d.SetVersion(c.version);
    d.SetRaise(true, "last error text", c.longMessage);
    // Sets up a report made inside the protocol stack with no error noted yet; the raise must then
    // set WasErrorInProtocolStack.
    d.Info()->InProtocolStack = 1;
    d.Info()->WasErrorInProtocolStack = 0;
    try {
      ReportWhileHandling(d, 101, "failed", [] { throw Exception("inner"); });
      ADD_FAILURE() << "no raise";
    } catch (const ProcessErrorException& e) {
      EXPECT_EQ(e.ErrorCode, 101);
      // The long message passes through the 8-bit code page (on Windows 1252 drops the ф).
      EXPECT_EQ(e.Message(), platform::AnsiToUtf8(platform::Utf8ToAnsi(c.want)));
      EXPECT_EQ(e.GetParamObj(), nullptr);
    }
    EXPECT_EQ(d.RecordCount(), 1) << "recorded before the raise";
    EXPECT_EQ(d.Info()->WasErrorInProtocolStack, 1);
    // Info() goes through the double's control side and is not counted, so the single call is the
    // processor's own.
    EXPECT_EQ(d.Calls("GetErrorInfoPtr"), 1);
  }
}

// retYes raises whatever the library says, retNo does not raise even when asked, and
// retAsNeedRaise follows the library's answer.
TEST_F(Report, RaiseRuleOfEachKind) {
  struct {
    tRaiseExceptionType kind;
    bool libraryAsks;
    bool raises;
  } cases[] = {
      {retYes, false, true},         {retYes, true, true},          {retNo, true, false},
      {retNo, false, false},         {retAsNeedRaise, false, false}, {retAsNeedRaise, true, true},
  };
  for (auto& c : cases) {
    d.Reset();
    d.SetRaise(c.libraryAsks, "asked");
    tNewErrorInfo rec;
    std::memset(&rec, 0, sizeof rec);
    FillNewErrorInfo(55, "m", rec);
    bool raised = false;
    try {
      ProcessFormatErrorRec(rec, nullptr, nullptr, -1, nullptr, c.kind);
    } catch (const ProcessErrorException& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode, 55);
    }
    EXPECT_EQ(raised, c.raises) << int(c.kind) << c.libraryAsks;
  }
  // A given error state is used as it is, and the parameter object goes with the raise.
  tErrorInfo own{};
  SetShortString(own.FLastErrorMessage, "from the caller's state");
  tNewErrorInfo rec;
  std::memset(&rec, 0, sizeof rec);
  FillNewErrorInfo(101, "m", rec);
  // The raised exception takes over the object, so the test does not delete it and compares the
  // pointer inside the handler, while the exception still holds it.
  auto* param = new TPersistent;
  try {
    ProcessFormatErrorRec(rec, &own, nullptr, -1, param, retYes);
    ADD_FAILURE();
  } catch (const ProcessErrorException& e) {
    EXPECT_EQ(e.Message(), "ZQNERR(101):from the caller's state");
    EXPECT_EQ(e.GetParamObj(), param);
  }
  EXPECT_EQ(d.LastRecord().ErrorInfoArg, &own);
}

// A code that is not to be processed skips the long-text line and the cut check, but the record
// still goes out and the library may still ask for a raise.
TEST_F(Report, CodeNotToBeProcessed) {
  d.SetNeedProcess(false);
  d.SetVersion(18);
  gTick = 50000;  // would ask for a cut at once
  TVarRec s{};
  s.VType = vtPChar;
  s.VPChar = "0123456789";
  tNewErrorInfo rec;
  std::memset(&rec, 0, sizeof rec);
  // The full text would have 250 + 10 = 260 bytes, enough for a line under version 18, so the
  // missing line comes from the refused code.
  FillNewErrorInfo(101, std::string(250, 'n') + "%s", rec);
  ProcessFormatErrorRec(rec, nullptr, &s, 0, nullptr, retAsNeedRaise);
  EXPECT_EQ(d.RecordCount(), 1) << "the record still goes to the library";
  EXPECT_EQ(d.LineCount(), 0);
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 0);
  EXPECT_EQ(CutCheckCount(), 0);
  // Even the time of the first report is not noted, because the whole cut check was skipped.
  EXPECT_EQ(LastCutTick(), 0u);

  d.SetRaise(true, "still raised");
  EXPECT_THROW(ProcessError(101, "x"), ProcessErrorException);
}

// A cut is requested when more than 100 reports have been counted or more than 30000 ms have
// passed since the last request. Either reason sets the count to 0 and notes the time.
TEST_F(Report, CutRequests) {
  // 101 processed reports within 30 s: the 101st asks, and the count starts again.
  for (int n = 1; n <= 100; ++n) ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 0);
  EXPECT_EQ(LastCutTick(), 1000u) << "the first report notes the time";
  gTick = 1500;
  ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 1);
  EXPECT_EQ(CutCheckCount(), 0);
  EXPECT_EQ(LastCutTick(), 1500u);
  // Another 100 reports do not reach the limit, which shows that the count really began again at
  // 0.
  for (int n = 1; n <= 100; ++n) ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 1);

  // More than 30000 ms after the last request, whatever the count.
  gTick = 1500 + 30000;
  ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 2) << "101 reports since the last: the count asks";
  gTick += 30000;
  ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 2) << "30000 ms exactly is not more";
  gTick += 1;
  // Only the time can ask here, as just two reports have come since the last request and 30001 ms
  // have passed.
  ProcessError(101, "r");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 3);
  EXPECT_EQ(LastCutTick(), gTick);
}

TEST_F(Report, FirstReportAndWrapAroundOfTheTickCount) {
  struct {
    uint32_t firstTick;
    // After a reset the last time is 0, so the first report is measured from there: 30000 is not
    // more than the limit, 30001 is. 0x80000000 reads as a negative distance and asks for nothing.
    // The tick is noted in every case.
    bool cutAtOnce;
  } firsts[] = {{30000, false}, {30001, true}, {0x7FFFFFFFu, true}, {0x80000000u, false}, {5, false}};
  for (auto& c : firsts) {
    d.Reset();
    ResetCutState();
    gTick = c.firstTick;
    ProcessError(101, "first");
    EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), c.cutAtOnce ? 1 : 0) << c.firstTick;
    EXPECT_EQ(LastCutTick(), c.firstTick);
  }
  // The tick count wraps between two reports.
  d.Reset();
  ResetCutState();
  // Read as a signed distance from 0 this is -4096, so the first report asks for no cut and only
  // notes the time.
  gTick = 0xFFFFF000u;
  ProcessError(101, "before the wrap");
  gTick = 0x00006000u;  // 28672 ms later
  ProcessError(101, "after the wrap");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 0);
  gTick = 0x00006000u + 1329;  // 30001 ms after the first
  ProcessError(101, "later");
  EXPECT_EQ(d.Calls("CutErrorFileIfNeed"), 1);
}

TEST_F(Report, ObserverSeesTheRecordAndMayAskForARaise) {
  static int seen = 0;
  // The static keeps its value between runs in one process, so a repeated test must set it back.
  seen = 0;
  OnProcessError = [](tNewErrorInfo& rec, bool& needRaise, pErrorInfo, const TVarRec*, int32_t high) {
    ++seen;
    EXPECT_EQ(rec.Code, 101);
    EXPECT_EQ(high, -1);
    needRaise = true;
  };
  // The library does not ask for a raise, so the exception below can only come from the observer's
  // request.
  d.SetRaise(false, "observer's raise");
  EXPECT_THROW(ProcessError(101, "x"), ProcessErrorException);
  EXPECT_EQ(seen, 1);
  // The library already finds the flag set, so the observer runs before the record is handed over.
  EXPECT_EQ(d.LastRecord().NeedRaiseOnEntry, 1);

  OnProcessError = [](tNewErrorInfo&, bool&, pErrorInfo, const TVarRec*, int32_t) {
    throw std::runtime_error("observer failed");
  };
  EXPECT_THROW(ProcessError(101, "x"), std::runtime_error) << "passes through unchanged";
}

TEST_F(Report, BindingAnswers) {
  // With false a missing export gives null and the caller decides; with true the same lookup
  // raises, as checked below.
  EXPECT_EQ(GetProc("NoSuchExport", false), nullptr);
  EXPECT_NE(GetProc("NeedProcessForCode", false), nullptr);
  EXPECT_EQ(GetProc("needprocessforcode", false), nullptr) << "letter case counts";
  try {
    GetProc("NoSuchExport", true);
    ADD_FAILURE();
  } catch (const ProcessErrorException&) {
    ADD_FAILURE() << "the plain exception class";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The procedure entry point NoSuchExport could not be located in the dynamic library faults32.DLL.");
  }
  EXPECT_EQ(Faults32Version(), 20);
  // Version 20 has both options, version 19 only the long texts.
  EXPECT_EQ(CompatibilityOptions(), SetBit(ecoLongText) | SetBit(ecoToIgnoreOnce));
  d.SetVersion(19);
  EXPECT_EQ(CompatibilityOptions(), SetBit(ecoLongText)) << "worked out anew at every call";
  EXPECT_EQ(Faults32DLL.SetLogFileInterface, nullptr) << "never bound inside a library module";
  EXPECT_NE(Faults32DLL.DONEDLL, nullptr);
  EXPECT_EQ(GetErrorInfoPtr(), d.Info());
  try {
    // The entry is not bound, so the call has to end in an assertion before the null pointer is
    // used.
    SetLogFileInterface(lgErrors, nullptr);
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Assertion failure (standart/errors, line 1338)");
  }
  FinalizeWriteInterfaces();
  // The count was cleared in SetUp, so the one call comes from FinalizeWriteInterfaces.
  EXPECT_EQ(d.Calls("DONEDLL"), 1);
}
