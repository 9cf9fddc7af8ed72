// The title log; see TitleLog.h.
#include "title/TitleLog.h"

#include "common.lib/LogThreadUnit.h"
#include "platform/files.h"
#include "standart/Format.h"

namespace zqn {

std::string FormatLogTimeStamp(const platform::TLocalTime& t) {
  return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d:%.3d", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second,
                t.Milli);
}

std::string LogTimeStamp() { return FormatLogTimeStamp(platform::Now()); }

std::string FullLogFileName(const std::string& aLogName) { return platform::ChangeFileExt(aLogName, ".full_log"); }

TTitleLogThread::TTitleLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode)
    : FLogLevel(aLogLevel), fTestMode(aTestMode) {
  FLogThread.reset(new TLogThread(aLogLevel, aLogName, aTestMode));
  // The two names differ only in their extension, so the full log names its rotated files
  // after its whole name (titles.full_log.tx1); otherwise both logs would rotate into
  // titles.tx1 and titles.tx2 and drop each other's older files.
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
