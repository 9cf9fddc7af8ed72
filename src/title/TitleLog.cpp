// The title log; see TitleLog.h.
#include "title/TitleLog.h"

#include "common.lib/LogThreadUnit.h"
#include "standart/Format.h"

namespace zqn {

std::string FormatLogTimeStamp(const platform::TLocalTime& t) {
  return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d:%.3d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second,
                t.Milli);
}

std::string LogTimeStamp() { return FormatLogTimeStamp(platform::Now()); }

std::string FullLogFileName(const std::string& aLogName) {
  size_t slash = aLogName.find_last_of('/');
  size_t dot = aLogName.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return aLogName.substr(0, dot) + ".full_log";
  return aLogName + ".full_log";
}

TTitleLogThread::TTitleLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode)
    : FLogLevel(aLogLevel), fTestMode(aTestMode) {
  FLogThread.reset(new TLogThread(aLogLevel, aLogName, aTestMode));
  FFullLogThread.reset(new TLogThread(256, FullLogFileName(aLogName), aTestMode, true));
}

TTitleLogThread::~TTitleLogThread() {
  FLogThread.reset();
  FFullLogThread.reset();
}

void TTitleLogThread::Log(int32_t aLogLevel, const std::string& Msg) {
  if (fTestMode) {
    if (aLogLevel == 256) FLogThread->Log(0, Msg);
    FFullLogThread->Log(256, Msg);
  } else if (aLogLevel <= FLogLevel) {
    FLogThread->Log(0, Msg);
  }
}

}  // namespace zqn
