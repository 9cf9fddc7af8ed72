// The title log; see TitleLog.h.
#include "title/TitleLog.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common.lib/LogThreadUnit.h"
#include "platform/files.h"
#include "platform/processexit.h"
#include "standart/Format.h"

namespace zqn {

namespace {

// The title logs alive, for the end of the process: what their rings still hold is written
// out then, as no owner will free them. Changed under gLiveLock; read at the end of the
// process without it (every other thread is gone, one may have died holding it).
std::mutex gLiveLock;
std::vector<TTitleLogThread*> gLive;

void WriteOutLiveLogs() {
  for (TTitleLogThread* log : gLive) log->WriteOutAtProcessEnd();
}

struct TRegisterProcessEnd {
  TRegisterProcessEnd() { platform::AtProcessEnd(WriteOutLiveLogs); }
} gRegisterProcessEnd;

}  // namespace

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
  std::lock_guard<std::mutex> g(gLiveLock);
  gLive.push_back(this);
}

TTitleLogThread::~TTitleLogThread() {
  {
    std::lock_guard<std::mutex> g(gLiveLock);
    gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
  }
  FLogThread.reset();
  FFullLogThread.reset();
}

void TTitleLogThread::WriteOutAtProcessEnd() noexcept {
  FLogThread->WriteOutAtProcessEnd();
  FFullLogThread->WriteOutAtProcessEnd();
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
