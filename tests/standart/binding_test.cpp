// Binding the error library: without it, with a required export missing, with only the
// required exports, and several threads making their first report at once. A process
// binds once, so each suite runs in a process of its own, named by ZQN_BINDING_CASE;
// the others skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standart/DoubleAccess.h"
#include "platform/platform.h"
#include "standart/errors.h"

using namespace zqn;
namespace fs = std::filesystem;

namespace {

void OnlyInCase(const char* name, bool& skip) {
  const char* c = std::getenv("ZQN_BINDING_CASE");
  skip = !c || std::string(c) != name;
}

#define BINDING_CASE(name)              \
  do {                                  \
    bool skip_ = false;                 \
    OnlyInCase(name, skip_);            \
    if (skip_) GTEST_SKIP() << name;    \
  } while (0)

void* Entry(int i) { return reinterpret_cast<void**>(&Faults32DLL)[i]; }

// The message of the plain exception that f raises; fails the test for any other outcome.
template <class F>
std::string PlainMessage(F f) {
  try {
    f();
  } catch (const ProcessErrorException& e) {
    ADD_FAILURE() << "not the plain exception class: " << e.Message();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "nothing raised";
  return "";
}

// The records that the double in the given module has received (no binding involved).
int RecordsIn(platform::TModuleHandle h) {
  auto count = reinterpret_cast<int (*)()>(platform::GetModuleProc(h, "DoubleRecordCount"));
  EXPECT_NE(count, nullptr);
  return count ? count() : -1;
}

}  // namespace

TEST(NoLibrary, EveryUseFailsUntilTheFileIsThere) {
  BINDING_CASE("NoLibrary");
  // The folder is on the loader's search path. The build makes it: the loader stops
  // looking in a folder that was missing when the process started.
  const fs::path dir = NOLIB_DIR;
  fs::create_directories(dir);
  fs::remove(dir / platform::SystemModuleName("faults32.DLL"));

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string m = PlainMessage([] {
      try {
        throw Exception("inner");
      } catch (...) {
        ProcessError(101, "lost");
      }
    });
    EXPECT_EQ(m, "Library faults32.DLL not loaded. Windows error " + std::to_string(platform::LastLoadErrorCode()) + ".");
  }
  const std::string loadError = "Library faults32.DLL not loaded. Windows error ";
  EXPECT_EQ(PlainMessage([] { Faults32Version(); }).rfind(loadError, 0), 0u);
  EXPECT_EQ(PlainMessage([] { CompatibilityOptions(); }).rfind(loadError, 0), 0u);
  EXPECT_EQ(PlainMessage([] { GetErrorInfoPtr(); }).rfind(loadError, 0), 0u);
  EXPECT_EQ(PlainMessage([] { OutStringToLog(lgErrors, "line"); }).rfind(loadError, 0), 0u);
  EXPECT_EQ(Entry(0), nullptr) << "nothing bound";

  // The record filling needs no library.
  tNewErrorInfo rec;
  FillNewErrorInfo(7, "filled", rec);
  EXPECT_EQ(rec.Code, 7);

  fs::copy_file(DOUBLE_FILE, dir / platform::SystemModuleName("faults32.DLL"), fs::copy_options::overwrite_existing);
  ProcessError(101, "now recorded");
  zqn_test::TDouble d;
  ASSERT_EQ(d.RecordCount(), 1) << "the failed reports recorded nothing";
  EXPECT_EQ(zqn_test::Short(d.LastRecord().Rec.ErrorMessage), "now recorded");
}

TEST(MissingOutStringToLog, BindingFailsForGood) {
  BINDING_CASE("MissingOutStringToLog");
  const std::string want =
      "The procedure entry point OutStringToLog could not be located in the dynamic library faults32.DLL.";
  EXPECT_EQ(PlainMessage([] { ProcessError(101, "first"); }), want);
  // The entries before the missing one are bound, the rest stay empty.
  for (int i = 0; i < 39; ++i) EXPECT_EQ(Entry(i) != nullptr, i < 10) << "entry " << i;

  // No empty entry is ever called: every later use raises the same message again.
  EXPECT_EQ(PlainMessage([] { ProcessError(101, "second"); }), want);
  EXPECT_EQ(PlainMessage([] { DoOutStringToLog(lgErrors, "line"); }), want);
  EXPECT_EQ(PlainMessage([] { GetErrorInfoPtr(); }), want);
  EXPECT_EQ(PlainMessage([] { CutErrorFileIfNeed(); }), want);

  // The library the binding loaded (the double exporting only DoOutStringToLog) has
  // received no record.
  platform::TModuleHandle h = platform::LoadModule(DLL_FILE_NAME);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(platform::GetModuleProc(h, "DoOutStringToLog"), nullptr);
  EXPECT_EQ(RecordsIn(h), 0);
}

TEST(OnlyRequiredExports, BindsAndCountsAsVersion15) {
  BINDING_CASE("OnlyRequiredExports");
  ProcessError(101, "bound");
  for (int i = 0; i < 39; ++i) EXPECT_EQ(Entry(i) != nullptr, i < 33) << "entry " << i;
  EXPECT_EQ(Faults32Version(), 15);
  EXPECT_EQ(CompatibilityOptions(), 0);
  zqn_test::TDouble d;
  EXPECT_EQ(d.RecordCount(), 1);
  // Without DLLVersion the library is taken not to make long texts: the raise uses
  // FLastErrorMessage even when a long message was filled.
  d.SetRaise(true, "short one", u"long one");
  try {
    ProcessError(101, "raised");
    ADD_FAILURE() << "no raise";
  } catch (const ProcessErrorException& e) {
    EXPECT_EQ(e.Message(), "ZQNERR(101):short one");
  }
  FinalizeWriteInterfaces();  // no DONEDLL to call: nothing happens
}

TEST(FirstReport, ThreadsReportingFirstTogetherFindTheTableComplete) {
  BINDING_CASE("FirstReport");
  constexpr int kThreads = 8, kReports = 20;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int n = 0; n < kReports; ++n) {
        try {
          try {
            throw Exception("thread " + std::to_string(t));
          } catch (...) {
            ProcessError(101, "report");
          }
        } catch (...) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  for (int i = 0; i < 39; ++i) EXPECT_EQ(Entry(i) != nullptr, i != 33) << "entry " << i;
  zqn_test::TDouble d;
  EXPECT_EQ(d.RecordCount(), kThreads * kReports);
  EXPECT_EQ(d.Calls("NeedProcessForCode"), kThreads * kReports);
}
