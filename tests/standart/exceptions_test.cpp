// The exceptions that answer interfaces, and the helpers of the error processor that
// look at the exception in flight (no error library needed).
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"
#include "standart/errors.h"

using namespace zqn;

namespace {

// Gives null for an exception that does not answer the interface. The tests below use the result
// without a check, so they pass only exceptions that do answer it.
IExceptionInfo* InfoOf(std::exception* e) {
  void* i = nullptr;
  return SafeGetInterface(e, IID_IExceptionInfo, &i) ? static_cast<IExceptionInfo*>(i) : nullptr;
}

// The length comes from Len, not from a terminating zero, so exactly the counted bytes are
// compared.
std::string ShortText(const TShortString* s) { return std::string(s->Data, s->Len); }

// A parameter object that counts its destruction and may answer IErrorStackStrings.
struct TParam : TPersistent, IErrorStackStrings {
  // Answers hands out the interface, Silent refuses it with a null pointer, and Throws leaves
  // QueryInterface by an exception.
  enum Mode { Answers, Silent, Throws };
  TParam(int* freed, Mode m) : freed_(freed), mode_(m) {}
  // The counter is reached through a pointer, so it must be declared before the exceptions that
  // own such objects and thus outlive them.
  ~TParam() override { ++*freed_; }
  HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override {
    if (mode_ == Throws) throw std::runtime_error("no table");
    // The cast below selects the IErrorStackStrings base. A bare this would store the address of
    // the whole object, which begins with the TPersistent part and has another method table.
    if (mode_ == Answers && *iid == IID_IErrorStackStrings) {
      *obj = static_cast<IErrorStackStrings*>(this);
      return S_OK_;
    }
    *obj = nullptr;
    return E_NOINTERFACE_;
  }
  // The constant 1 shows that references do not govern the lifetime; only the deletion by the
  // owner raises the counter.
  int32_t ZQN_STDCALL _AddRef() override { return 1; }
  int32_t ZQN_STDCALL _Release() override { return 1; }
  TStrings* ZQN_REGISTER GetErrorStack() override { return &lines; }
  TStrings lines{"frame 1", "frame 2"};
  int* freed_;
  Mode mode_;
};

// A plain persistent object without any interface.
struct TPlain : TPersistent {};

// Lets a test choose the class name that the processor sees, independently of the C++ type.
class TNamedException : public TInterfacedException {
 public:
  // Only the pointer is kept, so the name must outlive the exception; the tests pass string
  // literals.
  TNamedException(const char* name, std::string m) : TInterfacedException(std::move(m)), name_(name) {}
  const char* ClassName() const override { return name_; }

 private:
  const char* name_;
};

// Two raise sites of one kind of exception in one function, and the raise address that
// each exception recorded.
#define TWO_RAISE_SITES(name, raise)                                \
  [[gnu::noinline]] std::vector<const void*> name() {               \
    std::vector<const void*> at;                                    \
    try {                                                           \
      raise;                                                        \
    } catch (const Exception& e) {                                  \
      at.push_back(e.RaiseAddress());                               \
    }                                                               \
    try {                                                           \
      raise;                                                        \
    } catch (const Exception& e) {                                  \
      at.push_back(e.RaiseAddress());                               \
    }                                                               \
    return at;                                                      \
  }
// Each function built here holds two separate raise statements and returns two addresses. They
// differ only if the address of the raise itself was recorded, since both raises run the same
// constructor.
TWO_RAISE_SITES(TwoPlain, throw Exception("x"))
TWO_RAISE_SITES(TwoAborts, throw EAbort("x"))
TWO_RAISE_SITES(TwoInterfaced, throw TInterfacedException("x"))
TWO_RAISE_SITES(TwoProcessErrors, throw ProcessErrorException(1, "x"))
TWO_RAISE_SITES(TwoProcessErrorsWithParam, throw ProcessErrorException(1, "x", nullptr))
TWO_RAISE_SITES(TwoAssertions, AssertFailed("check", "standart/errors", 1))

}  // namespace

// Runs every way of raising in the table through the same check, including the assertion helper,
// which raises from inside a function and must still report its caller's place.
TEST(InterfacedException, EachRaiseSiteIsRecorded) {
  struct {
    const char* kind;
    std::vector<const void*> (*raise)();
  } cases[] = {
      {"Exception", TwoPlain},
      {"EAbort", TwoAborts},
      {"TInterfacedException", TwoInterfaced},
      {"ProcessErrorException", TwoProcessErrors},
      {"ProcessErrorException with a parameter object", TwoProcessErrorsWithParam},
      {"assertion failure", TwoAssertions},
  };
  for (auto& c : cases) {
    std::vector<const void*> at = c.raise();
    // Stops the test here if an exception was not caught, because the next lines index both
    // elements.
    ASSERT_EQ(at.size(), 2u) << c.kind;
    EXPECT_NE(at[0], nullptr) << c.kind;
    EXPECT_NE(at[0], at[1]) << c.kind << ": the address of the constructor, not of the raise site";
  }
}

// An exception without a code of its own answers -1. A negative code of a process error is passed
// on as it is: -3 stays -3.
TEST(InterfacedException, ErrorCodeThroughTheInterface) {
  TInterfacedException plain("plain");
  ProcessErrorException pe(101, "text");
  ProcessErrorException neg(-3, "text");
  EXPECT_EQ(InfoOf(&plain)->GetErrorCode(), -1);
  EXPECT_EQ(InfoOf(&pe)->GetErrorCode(), 101);
  EXPECT_EQ(InfoOf(&neg)->GetErrorCode(), -3);
}

// Both interfaces of one exception must lead to each other: the query for IID_IExceptionInfo is
// also made through the IExceptionParam side. A plain interfaced exception has no parameter side
// and refuses it.
TEST(InterfacedException, QueryInterfaceAnswers) {
  TInterfacedException plain("plain");
  ProcessErrorException pe(101, "text");
  const TGUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct {
    IInterface* obj;
    TGUID iid;
    HResult want;
  } cases[] = {
      {InfoOf(&plain), IID_IExceptionInfo, S_OK_},    {InfoOf(&plain), IID_IExceptionParam, E_NOINTERFACE_},
      {InfoOf(&pe), IID_IExceptionInfo, S_OK_},       {InfoOf(&pe), IID_IExceptionParam, S_OK_},
      {InfoOf(&pe), IID_IInterface, S_OK_},           {InfoOf(&pe), other, E_NOINTERFACE_},
      {static_cast<IExceptionParam*>(&pe), IID_IExceptionInfo, S_OK_},
  };
  for (auto& c : cases) {
    // Starts as a non-null value, so a refusal that forgets to clear the output is noticed below.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.obj->QueryInterface(&c.iid, &out), c.want);
    EXPECT_EQ(out == nullptr, c.want != S_OK_);
  }
  // The code is 0x80004002 read as a signed 32-bit number: 2147500034 - 4294967296 = -2147467262.
  EXPECT_EQ(E_NOINTERFACE_, -2147467262);
  void* p = nullptr;
  ASSERT_TRUE(SafeGetInterface(&pe, IID_IExceptionParam, &p));
  // The void pointer must already be the address of the IExceptionParam part, because the cast
  // back from void* cannot adjust it.
  EXPECT_EQ(static_cast<IExceptionParam*>(p), static_cast<IExceptionParam*>(&pe));
  std::runtime_error foreign("x");
  // p still holds the pointer from the successful query above, so the null afterwards shows that a
  // failed query clears it.
  EXPECT_FALSE(SafeGetInterface(static_cast<std::exception*>(&foreign), IID_IExceptionInfo, &p));
  EXPECT_EQ(p, nullptr);
}

// The exception's lifetime belongs to C++, not to the interface callers, so releasing too often
// must not destroy it.
TEST(InterfacedException, ReferencesDoNotCount) {
  auto* pe = new ProcessErrorException(7, "still here");
  IExceptionInfo* info = InfoOf(pe);
  // Each round releases once more than it adds. An object that counted would have been gone after
  // the first round.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(info->_AddRef(), 1);
    EXPECT_EQ(info->_Release(), 1);
    EXPECT_EQ(info->_Release(), 1);
  }
  EXPECT_EQ(static_cast<IExceptionParam*>(pe)->_Release(), 1);
  // Still alive: the sanitizer build would catch a use after free here.
  EXPECT_EQ(pe->Message(), "ZQNERR(7):still here");
  // No release frees the exception, so the test deletes it itself.
  delete pe;
}

TEST(InterfacedException, MessageAndClassName) {
  TInterfacedException empty("");
  // An empty message gives a pointer to a terminating zero, not null, so callers may read it
  // without a check.
  const char16_t* m = InfoOf(&empty)->GetErrorMessage();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0], u'\0');

  ProcessErrorException pe(12, "Grüße");
  IExceptionInfo* info = InfoOf(&pe);
  const char16_t* first = info->GetErrorMessage();
  EXPECT_EQ(std::u16string(first), u"ZQNERR(12):Grüße");
  // Compares the two pointers and not the texts: a caller may keep the address as long as the
  // message is not replaced.
  EXPECT_EQ(info->GetErrorMessage(), first) << "the address stays while the message does";
  // The new text replaces the whole message, with no code prefix put before it. The pointer in
  // first is not read after this, as the buffer may have moved.
  pe.SetMessage("changed");
  EXPECT_EQ(std::u16string(info->GetErrorMessage()), u"changed");

  // The name follows the actual class of the object, although both are asked through the same
  // interface.
  EXPECT_EQ(ShortText(info->ClassNamePtr()), "ProcessErrorException");
  EXPECT_EQ(ShortText(InfoOf(&empty)->ClassNamePtr()), "TInterfacedException");
}

// A leading \x01 is removed and suppresses the prefix, so \x01 followed by "final words" gives
// just "final words"; further inside it is ordinary text. The literal is split there because the
// hex escape would otherwise take in the letter f as another digit.
TEST(ProcessErrorExceptionTest, MessageForException) {
  struct {
    int32_t code;
    std::string mes, want;
  } cases[] = {
      {101, "text", "ZQNERR(101):text"},
      {5, "", "ZQNERR(5):"},
      {-42, "neg", "ZQNERR(-42):neg"},
      {101, "\x01" "final words", "final words"},
      {101, "\x01", ""},
      {101, "a \x01 inside", "ZQNERR(101):a \x01 inside"},
      {3, "%s %d %", "ZQNERR(3):%s %d %"},  // the text is an argument, never a format
  };
  // The free function and the constructor must agree, and ErrorCode keeps the code even when the
  // message does not show it.
  for (auto& c : cases) {
    EXPECT_EQ(ErrorMessageForException(c.code, c.mes), c.want) << c.mes;
    ProcessErrorException e(c.code, c.mes);
    EXPECT_EQ(e.Message(), c.want);
    EXPECT_EQ(e.ErrorCode, c.code);
  }
}

// Follows who frees what. A released block is recognised by MemBlockSize giving 0, a released
// object by the counter. The steps build on each other, so their order matters.
TEST(ProcessErrorExceptionTest, ParamBlockAndObjectOwnership) {
  int freed = 0;
  platform::TMemHandle block = platform::MemBlockAlloc(16);
  platform::TMemHandle other = platform::MemBlockAlloc(8);
  {
    ProcessErrorException e(101, "x");
    EXPECT_EQ(e.GetParamMem(), 0u);
    EXPECT_EQ(e.GetParamObj(), nullptr);
    e.SetParamMem(block);
    e.SetParamSize(16);
    e.SetParamMem(other);  // replacing does not free
    // The replaced block is still allocated with its 16 bytes. The test remains its owner and
    // hands it back further down, where it gets freed.
    EXPECT_EQ(platform::MemBlockSize(block), 16u);
    // The size is a separate value: it stays 16 although the block now held has only 8 bytes.
    EXPECT_EQ(e.GetParamSize(), 16);

    e.SetParamObj(new TParam(&freed, TParam::Silent));  // frees the block it holds
    EXPECT_EQ(platform::MemBlockSize(other), 0u);
    EXPECT_EQ(e.GetParamMem(), 0u);
    EXPECT_EQ(freed, 0);

    // This is the block that was replaced earlier, so the next call frees it and none is left
    // over.
    e.SetParamMem(block);
    e.SetParamObj(nullptr);  // frees block and object, keeps neither
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(platform::MemBlockSize(block), 0u);
    EXPECT_EQ(e.GetParamMem(), 0u);
    EXPECT_EQ(e.GetParamObj(), nullptr);

    e.SetParamMem(platform::MemBlockAlloc(4));
    e.SetParamObj(new TParam(&freed, TParam::Silent));
    // The object already held, handed back: kept, not freed under the exception.
    e.SetParamObj(e.GetParamObj());
    // The counter still stands at 1, from the object freed before: passing the held object again
    // must not delete it.
    EXPECT_EQ(freed, 1);
    EXPECT_NE(e.GetParamObj(), nullptr);
  }
  EXPECT_EQ(freed, 2) << "destruction frees the object";

  // A block set after the object is freed with the exception, in each copy once.
  platform::TMemHandle h = 0;
  // Throwing e makes a second exception object and then destroys e, so this part checks what the
  // two share and what each has for itself.
  try {
    ProcessErrorException e(1, "x", new TParam(&freed, TParam::Silent));
    h = platform::MemBlockAlloc(4);
    static_cast<char*>(platform::MemBlockLock(h))[0] = 'p';
    e.SetParamMem(h);
    throw e;
  } catch (ProcessErrorException& caught) {
    // The handles differ but the content is the same: the block is duplicated, so each exception
    // can free its own without a double free.
    EXPECT_NE(caught.GetParamMem(), h);
    EXPECT_EQ(static_cast<char*>(platform::MemBlockLock(caught.GetParamMem()))[0], 'p');
    EXPECT_EQ(platform::MemBlockSize(h), 0u) << "the original freed its own block";
    EXPECT_NE(caught.GetParamObj(), nullptr);
    EXPECT_EQ(freed, 2) << "the object is shared with the copy";
  }
  // The object goes with the last exception that refers to it, once the handler has ended.
  EXPECT_EQ(freed, 3);
}

// A stack comes back only if the parameter object exists, has the interface and answers it. In the
// other cases the result is null, and the exception thrown by the Throws object is swallowed, as
// reading the stack must not replace the error being reported.
TEST(ProcessErrorExceptionTest, ErrorStack) {
  int freed = 0;
  ProcessErrorException none(1, "x");
  EXPECT_EQ(none.ErrorStack(), nullptr);
  ProcessErrorException plain(1, "x", new TPlain);
  EXPECT_EQ(plain.ErrorStack(), nullptr);
  ProcessErrorException silent(1, "x", new TParam(&freed, TParam::Silent));
  EXPECT_EQ(silent.ErrorStack(), nullptr);
  ProcessErrorException throws(1, "x", new TParam(&freed, TParam::Throws));
  EXPECT_EQ(throws.ErrorStack(), nullptr);
  ProcessErrorException answers(1, "x", new TParam(&freed, TParam::Answers));
  ASSERT_NE(answers.ErrorStack(), nullptr);
  EXPECT_EQ(*answers.ErrorStack(), (TStrings{"frame 1", "frame 2"}));
}

// The helper takes no argument and looks at the exception being handled. Outside a handler, or for
// a thrown value such as 42 that is no exception object, it gives the fixed text.
TEST(ExceptionInFlight, MessageOfTheExceptionBeingHandled) {
  EXPECT_EQ(ExceptObjectMessage(), "Unknown exception");
  try {
    throw ProcessErrorException(9, "through the interface");
  } catch (...) {
    EXPECT_EQ(ExceptObjectMessage(), "ZQNERR(9):through the interface");
  }
  try {
    throw std::runtime_error("plain what");
  } catch (...) {
    EXPECT_EQ(ExceptObjectMessage(), "plain what");
  }
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(ExceptObjectMessage(), "Unknown exception");
  }
}

// Letter case is ignored for ASCII only. The bytes C3 84 and C3 A4 are the two cases of one letter
// and still count as different, while "bort" and "BORT" after equal bytes match. An empty name
// matches only an empty name, a null object matches nothing here, and a foreign class is compared
// without its namespace.
TEST(ExceptionInFlight, ClassNameComparison) {
  EAbort abort("quiet");
  TNamedException named("eAbOrT", "m");
  // The literal is split because b is a hex digit and would be read as part of the escape.
  TNamedException umlaut("\xC3\x84" "bort", "m");  // "Äbort"
  TNamedException empty("", "m");
  std::runtime_error foreign("x");
  struct {
    const std::exception* obj;
    const char* name;
    bool want;
  } cases[] = {
      {&abort, "EAbort", true},   {&abort, "eabort", true},      {&abort, "EAbortX", false},
      {&named, "EABORT", true},   {&umlaut, "\xC3\xA4" "BORT", false}, {&umlaut, "\xC3\x84" "BORT", true},
      {&empty, "", true},         {&empty, "EAbort", false},     {&abort, "", false},
      {&foreign, "runtime_error", true}, {&foreign, "EAbort", false}, {nullptr, "EAbort", false},
  };
  for (auto& c : cases) EXPECT_EQ(IsExceptionClassName(c.obj, c.name), c.want) << c.name;
}

// The difference is taken modulo 2^32 and read as signed: 0 - 0xFFFFFFFF gives 1, so a tick
// counter may wrap between two readings. From a distance of 2^31 on the result turns negative.
TEST(ErrorProcessor, TimeDistanceWrapsAround) {
  struct {
    uint32_t t1, t2;
    int32_t want;
  } cases[] = {
      {5, 3, 2}, {3, 5, -2}, {0, 0xFFFFFFFFu, 1}, {0x80000000u, 0, INT32_MIN}, {0x7FFFFFFFu, 0, INT32_MAX},
  };
  for (auto& c : cases) EXPECT_EQ(TimeDistance(c.t1, c.t2), c.want) << c.t1 << " " << c.t2;
}

TEST(ErrorProcessor, RecordFillingNeedsNoLibrary) {
  tNewErrorInfo rec;
  // Fills the record with a non-zero pattern, so that each zero checked below must have been
  // written by FillNewErrorInfo.
  std::memset(&rec, 0x5A, sizeof rec);
  rec.WriteTo = nullptr;
  try {
    // An exception is in flight on purpose: for the code 42 its text must still stay out of the
    // record.
    throw Exception("in flight");
  } catch (...) {
    FillNewErrorInfo(42, "lesser", rec);
  }
  EXPECT_EQ(rec.Size, static_cast<int32_t>(sizeof(tNewErrorInfo)));
  EXPECT_EQ(rec.Code, 42);
  EXPECT_EQ(std::string(rec.ErrorMessage.Data, rec.ErrorMessage.Len), "lesser");
  EXPECT_EQ(rec.LogLevel, llDebug);
  EXPECT_EQ(rec.WinErr, 0u);
  EXPECT_EQ(rec.ErrAddr, 0u);
  EXPECT_EQ(rec.ExcEBP, 0u);
  EXPECT_EQ(rec.OldExceptionText.Len, 0);
  EXPECT_EQ(rec.State, 0);
  EXPECT_EQ(rec.reserved, 0);
  EXPECT_EQ(rec.ToIgnoreOnce, 0);
  EXPECT_EQ(rec.OldExceptionLongTextLen, 0);
  EXPECT_EQ(rec.LongLastErrorMessageLen, 0);
}

// No test here starts the processor, so these values must come from its initialisation at program
// start. The two hooks are null only as long as no earlier test in the process has set them.
TEST(ErrorProcessor, StartUpRanInit) {
  EXPECT_TRUE(WasInitialized);
  EXPECT_EQ(OsCallLevels, 2);
  EXPECT_EQ(DefSkipLevels, 1);
  EXPECT_EQ(OutStringToLogProc, nullptr);
  EXPECT_EQ(OnProcessError, nullptr);
}
