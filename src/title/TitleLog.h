// The title log of the video title interface: a short log (the configured file) and, in
// test mode, a full log beside it, plus the time stamp that callers put in front of their
// lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace zqn {

class TLogThread;

// The time stamp T of the title log lines: the local time as "dd.mm.yyyy hh:mm:ss:zzz".
std::string LogTimeStamp();
std::string FormatLogTimeStamp(const platform::TLocalTime& t);

// The name of the full log beside aLogName: its extension (after the last dot of the file
// name part) replaced by ".full_log", or ".full_log" appended when it has none.
std::string FullLogFileName(const std::string& aLogName);

// Routes each message to the short log, the full log or both, by level and mode:
// normal mode writes levels up to aLogLevel to the short log and nothing to the full log;
// test mode writes level 256 to the short log and every level to the full log. Not a
// thread itself: the files are written by their queued files. Log may be called from
// several threads at once; it never fails towards its caller.
class TTitleLogThread {
 public:
  TTitleLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode);
  // Frees the short log, then the full log; each writes out what it still holds.
  ~TTitleLogThread();
  TTitleLogThread(const TTitleLogThread&) = delete;
  TTitleLogThread& operator=(const TTitleLogThread&) = delete;

  // Level 0: life-cycle lines and transformation errors; 1: sent documents; 2: each
  // update and its XML; 256: test-mode lines. Msg is UTF-8.
  void Log(int32_t aLogLevel, const std::string& Msg);
  // True when Log writes messages of that level anywhere: a caller builds a line only then.
  bool Logs(int32_t aLogLevel) const { return fTestMode || aLogLevel <= FLogLevel; }

  int32_t LogLevel() const { return FLogLevel; }
  bool TestMode() const { return fTestMode; }

 private:
  std::unique_ptr<TLogThread> FLogThread;      // the short log
  std::unique_ptr<TLogThread> FFullLogThread;  // the full log
  int32_t FLogLevel;
  bool fTestMode;
};

}  // namespace zqn
