// A test double of the error library: it keeps every record and call it receives and
// answers as the test tells it through the Double* functions. Built in variants:
// FAULTS32_NO_OPTIONAL leaves out the optional exports, FAULTS32_NO_OUTSTRINGTOLOG
// exports the line output under its table name DoOutStringToLog only.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "faults32/Faults32Exports.h"

using namespace zqn;

namespace {

// One call of ProcessFormatErrorRec as it looked on entry, before the double wrote its own answers
// into the caller's record and raise flag.
struct TReceived {
  std::vector<char> Record;  // the record as it arrived
  uint8_t NeedRaiseOnEntry;
  pErrorInfo ErrorInfoArg;
  int32_t ArgsHigh;
};

// The initial values here are repeated in DoubleReset and must stay equal to them, or the first
// test of a process would start from another state than the later ones.
struct TDoubleState {
  std::mutex m;
  std::vector<TReceived> records;
  std::vector<std::pair<int, std::string>> lines;
  std::map<std::string, int> calls;
  bool needProcess = true;
  bool raise = false;
  std::u16string longMessage;
  int32_t version = 20;
  tErrorInfo info{};
};

// Created on the first call and not deleted, so calls that come while the process is shutting down
// still find the mutex and the lists.
TDoubleState& S() {
  static TDoubleState* s = new TDoubleState;
  return *s;
}

// Takes no lock itself: the caller must already hold m, since std::mutex may not be locked twice
// by one thread. A name seen for the first time starts at 0 and becomes 1.
void Count(const char* name) { S().calls[name]++; }

}  // namespace

// ---- Control ----------------------------------------------------------------------

FAULTS32_EXPORT void DoubleReset() {
  std::lock_guard<std::mutex> g(S().m);
  S().records.clear();
  S().lines.clear();
  S().calls.clear();
  S().needProcess = true;
  S().raise = false;
  S().longMessage.clear();
  S().version = 20;
  // The members are overwritten in place, so a pointer got earlier from DoubleErrorInfo or
  // GetErrorInfoPtr stays valid and shows the cleared state.
  S().info = tErrorInfo{};
}

FAULTS32_EXPORT void DoubleSetNeedProcess(int on) {
  std::lock_guard<std::mutex> g(S().m);
  S().needProcess = on != 0;
}

// lastMessage goes to FLastErrorMessage; longMessage (null for none) to the record.
FAULTS32_EXPORT void DoubleSetRaise(int on, const char* lastMessage, const char16_t* longMessage) {
  std::lock_guard<std::mutex> g(S().m);
  S().raise = on != 0;
  // A null lastMessage empties the text, so nothing of an earlier test's message remains.
  SetShortString(S().info.FLastErrorMessage, lastMessage ? lastMessage : "");
  S().longMessage = longMessage ? longMessage : u"";
}

FAULTS32_EXPORT void DoubleSetVersion(int v) {
  std::lock_guard<std::mutex> g(S().m);
  S().version = v;
}

// Counts nothing, unlike GetErrorInfoPtr, so a test can read or set the error state without
// changing the number of calls it checks. The fields are then used outside the lock.
FAULTS32_EXPORT pErrorInfo DoubleErrorInfo() { return &S().info; }

FAULTS32_EXPORT int DoubleCalls(const char* name) {
  std::lock_guard<std::mutex> g(S().m);
  // Uses find, because operator[] would add an entry for each name that a test merely asks about.
  auto it = S().calls.find(name);
  return it == S().calls.end() ? 0 : it->second;
}

FAULTS32_EXPORT int DoubleRecordCount() {
  std::lock_guard<std::mutex> g(S().m);
  return static_cast<int>(S().records.size());
}

FAULTS32_EXPORT void DoubleGetRecord(int i, tNewErrorInfo* out, int* needRaiseOnEntry, void** errorInfoArg,
                                     int* argsHigh) {
  std::lock_guard<std::mutex> g(S().m);
  // A negative index becomes a very large size_t, so at() throws for it just as for one past the
  // end.
  const TReceived& r = S().records.at(static_cast<size_t>(i));
  // The stored bytes were taken with the size of the same record type, so the copy has exactly the
  // length it needs.
  std::memcpy(out, r.Record.data(), sizeof *out);
  *needRaiseOnEntry = r.NeedRaiseOnEntry;
  *errorInfoArg = r.ErrorInfoArg;
  *argsHigh = r.ArgsHigh;
}

FAULTS32_EXPORT int DoubleLineCount() {
  std::lock_guard<std::mutex> g(S().m);
  return static_cast<int>(S().lines.size());
}

// The text of line i (valid until the next call into the double) and its log type.
FAULTS32_EXPORT const char* DoubleLine(int i, int* logType) {
  std::lock_guard<std::mutex> g(S().m);
  *logType = S().lines.at(static_cast<size_t>(i)).first;
  return S().lines.at(static_cast<size_t>(i)).second.c_str();
}

// ---- The entry points the plug-in calls ----------------------------------------------

FAULTS32_EXPORT uint8_t ZQN_REGISTER NeedProcessForCode(int32_t) {
  std::lock_guard<std::mutex> g(S().m);
  Count("NeedProcessForCode");
  return S().needProcess ? 1 : 0;
}

FAULTS32_EXPORT void ZQN_REGISTER ProcessFormatErrorRec(tNewErrorInfo* Info, uint8_t* NeedRaise,
                                                        pErrorInfo ErrorInfo, FAULTS32_FORMAT_ARGS) {
  std::lock_guard<std::mutex> g(S().m);
  Count("ProcessFormatErrorRec");
  TReceived r;
  // The copy comes before the long message is written into Info below, so the test sees what the
  // caller sent and not the double's answer.
  r.Record.assign(reinterpret_cast<const char*>(Info), reinterpret_cast<const char*>(Info) + sizeof *Info);
  r.NeedRaiseOnEntry = *NeedRaise;
  r.ErrorInfoArg = ErrorInfo;
  r.ArgsHigh = ArgsHigh;
  S().records.push_back(std::move(r));
  if (!S().longMessage.empty()) {
    // The length is counted in UTF-16 units and the copy in bytes: a message of 6 units copies 12
    // bytes and sets the length to 6. No terminator is written, so readers must use the length.
    std::memcpy(Info->LongLastErrorMessage, S().longMessage.data(), S().longMessage.size() * sizeof(char16_t));
    Info->LongLastErrorMessageLen = static_cast<int32_t>(S().longMessage.size());
  }
  // Sets the flag but does not clear it: a raise that was already wanted on entry remains wanted
  // when the test asks for none.
  if (S().raise) *NeedRaise = 1;
}

// Leaves no trace in the state, neither a record nor a call count.
FAULTS32_EXPORT void ZQN_STDCALL ProcessErrorRec(tNewErrorInfo*, uint8_t*, pErrorInfo) {}

FAULTS32_EXPORT void ZQN_REGISTER CutErrorFileIfNeed() {
  std::lock_guard<std::mutex> g(S().m);
  Count("CutErrorFileIfNeed");
}

#ifdef FAULTS32_NO_OUTSTRINGTOLOG
FAULTS32_EXPORT void ZQN_REGISTER DoOutStringToLog(tLogType LogType, const char* str)
#else
FAULTS32_EXPORT void ZQN_REGISTER OutStringToLog(tLogType LogType, const char* str)
#endif
{
  std::lock_guard<std::mutex> g(S().m);
  // The count goes under this name in both variants, so a test asks for the same counter whichever
  // name is exported.
  Count("OutStringToLog");
  // A null text is kept as an empty line, so the number of lines still matches the number of
  // calls.
  S().lines.emplace_back(LogType, str ? str : "");
}

FAULTS32_EXPORT pErrorInfo ZQN_REGISTER GetErrorInfoPtr() {
  std::lock_guard<std::mutex> g(S().m);
  Count("GetErrorInfoPtr");
  return &S().info;
}

#ifndef FAULTS32_NO_OPTIONAL
FAULTS32_EXPORT int32_t ZQN_REGISTER DLLVersion() {
  std::lock_guard<std::mutex> g(S().m);
  Count("DLLVersion");
  return S().version;
}

FAULTS32_EXPORT void ZQN_REGISTER DONEDLL() {
  std::lock_guard<std::mutex> g(S().m);
  // Only the count changes; records and settings survive, so a test can go on using the double
  // afterwards.
  Count("DONEDLL");
}
#endif
