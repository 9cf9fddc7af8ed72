// The reference error library: keeps errors.log (one UTF-8 line per record) and the
// other logs in the folder named by FAULTS32_LOG_DIR (else the current folder), cuts
// errors.log to errors.log.1 above 1 MiB, and asks for a raise for the codes listed in
// FAULTS32_RAISE_CODES. No entry point raises to its caller; any thread may call.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Faults32Exports.h"
#include "platform/errfiles.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

using namespace zqn;

namespace {

constexpr int32_t kVersion = 20;
constexpr int64_t kCutSize = 1024 * 1024;

// Whole lines and the cut are serialised, so that lines of two threads never mix.
std::mutex& LogLock() {
  static std::mutex* m = new std::mutex;  // outlives every caller
  return *m;
}

thread_local tErrorInfo tState{};

const char* const kLogNames[] = {"errors.log", "debug.log", "taskdump.log", "fatal.log", "user2.log", "user3.log"};

std::string LogPath(tLogType t) {
  // Read as UTF-8 on every system (the wide environment on Windows), so that a folder with
  // any letters in its name is found.
  std::string dir;
  if (!platform::GetEnvironmentValue("FAULTS32_LOG_DIR", &dir)) dir.clear();
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + kLogNames[t];
}

std::string TimeStamp() {
  platform::TLocalTime t = platform::Now();
  return Format("%02d.%02d.%04d %02d:%02d:%02d:%03d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second, t.Milli);
}

// One record is one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

void AppendLine(tLogType t, const std::string& text) {
  std::string line = TimeStamp() + " | " + OneLine(text) + "\r\n";
  std::lock_guard<std::mutex> g(LogLock());
  platform::ErrFileAppend(LogPath(t), line);
}

bool IsRaiseCode(int32_t code) {
  const char* list = std::getenv("FAULTS32_RAISE_CODES");
  if (!list) return false;
  const std::string s = list;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(pos, end - pos);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) {
      char* stop = nullptr;
      long v = std::strtol(item.c_str(), &stop, 10);
      if (stop && *stop == 0 && v == code) return true;
    }
    pos = end + 1;
  }
  return false;
}

std::string ExceptionText(const tNewErrorInfo& r) {
  int32_t n = r.OldExceptionLongTextLen;
  if (n > 0) {
    n = std::min<int32_t>(n, sizeof r.OldExceptionLongText);
    return platform::AnsiToUtf8(AnsiString(r.OldExceptionLongText, static_cast<size_t>(n)));
  }
  return platform::AnsiToUtf8(ShortStringToAnsi(r.OldExceptionText));
}

void Process(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo) {
  if (!Info || Info->Size != static_cast<int32_t>(sizeof(tNewErrorInfo))) return;
  const std::string message = platform::AnsiToUtf8(ShortStringToAnsi(Info->ErrorMessage));
  const std::string exceptionText = ExceptionText(*Info);
  AppendLine(lgErrors, Format("%d | %d | %s | %s | %u", Info->Code, Info->LogLevel, message, exceptionText,
                              Info->WinErr));
  if (!IsRaiseCode(Info->Code)) return;
  tErrorInfo& st = ErrorInfo ? *ErrorInfo : tState;
  SetShortString(st.FLastErrorMessage, ShortStringToAnsi(Info->ErrorMessage));
  std::u16string full = platform::Utf8ToUtf16(exceptionText.empty() ? message : message + " (" + exceptionText + ")");
  const size_t max = sizeof Info->LongLastErrorMessage / sizeof(char16_t);
  if (full.size() > max) full.resize(max);
  std::memcpy(Info->LongLastErrorMessage, full.data(), full.size() * sizeof(char16_t));
  Info->LongLastErrorMessageLen = static_cast<int32_t>(full.size());
  if (NeedRaise) *NeedRaise = 1;
}

}  // namespace

FAULTS32_EXPORT uint8_t ZQN_REGISTER NeedProcessForCode(int32_t) { return 1; }

FAULTS32_EXPORT void ZQN_REGISTER ProcessFormatErrorRec(tNewErrorInfo* Info, uint8_t* NeedRaise,
                                                        pErrorInfo ErrorInfo, FAULTS32_FORMAT_ARGS) {
  try {
    Process(Info, NeedRaise, ErrorInfo);
  } catch (...) {
  }
}

FAULTS32_EXPORT void ZQN_STDCALL ProcessErrorRec(tNewErrorInfo* Info, uint8_t* NeedRaise, pErrorInfo ErrorInfo) {
  try {
    Process(Info, NeedRaise, ErrorInfo);
  } catch (...) {
  }
}

FAULTS32_EXPORT void ZQN_REGISTER CutErrorFileIfNeed() {
  try {
    std::lock_guard<std::mutex> g(LogLock());
    const std::string path = LogPath(lgErrors);
    if (platform::ErrFileSize(path) > kCutSize) platform::ErrFileReplace(path, path + ".1");
  } catch (...) {
  }
}

FAULTS32_EXPORT void ZQN_REGISTER OutStringToLog(tLogType LogType, const char* str) {
  try {
    if (LogType <= lgUser3 && str) AppendLine(LogType, platform::AnsiToUtf8(str));
  } catch (...) {
  }
}

FAULTS32_EXPORT pErrorInfo ZQN_REGISTER GetErrorInfoPtr() { return &tState; }

FAULTS32_EXPORT int32_t ZQN_REGISTER DLLVersion() { return kVersion; }

FAULTS32_EXPORT void ZQN_REGISTER DONEDLL() {}
