// The leveled log writer; see LogThreadUnit.h.
#include "common.lib/LogThreadUnit.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common.lib/QueuedWriteFile.h"
#include "platform/platform.h"

namespace zqn {

namespace {

// A notice of the queued file as a level-0 line of its own log, stamped as the title log's
// lines are: "dd.mm.yyyy hh:mm:ss:zzz".
std::string NoticeLine(const std::string& notice) {
  const platform::TLocalTime t = platform::Now();
  return Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d:%.3d ", t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second,
                t.Milli) +
         notice + "\r\n";
}

}  // namespace

TLogThread::TLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode, bool aAppendRotationExt)
    : FLogLevel(aLogLevel), FLogName(aLogName), FTestMode(aTestMode) {
  if (aLogName.empty()) return;
  TQueuedWriteFileOptions options;
  if (aTestMode) options.Include(qwfoTestMode);
  if (aAppendRotationExt) options.Include(qwfoAppendArchiveExt);
  // A log that takes level-0 lines is told there when a held file stops its rotation (the
  // level it had at creation decides).
  FWriter = TQueuedWriteFile::Create(aLogName, LogFileLimit, LogArchiveFiles, LogQueueSize, options, nullptr, nullptr,
                                     aLogLevel >= 0 ? TNoticeProc(NoticeLine) : TNoticeProc());
}

TLogThread::~TLogThread() = default;

std::string TLogThread::LostNotice(int64_t lost) {
  return NoticeLine(Format("%d lines of this log were lost while its file could not be written. Keep free space on "
                           "the log's disk and the file writable; the lines from here on are complete again.",
                           static_cast<int32_t>(std::min<int64_t>(lost, INT32_MAX))));
}

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg) {
  if (LogLevel() < aLogLevel || !FWriter) return;
  // Our text is UTF-8 already. A line break is added unless one of the last two bytes is LF.
  const size_t L = Msg.size();
  // One message goes out in one Write, whose count is 32-bit.
  if (L > static_cast<size_t>(INT32_MAX - 2)) return;
  const bool ends = L >= 2 && (Msg[L - 1] == '\n' || Msg[L - 2] == '\n');
  // After lost lines the notice of them goes with this line in one Write: it gets through
  // only with a line that does, once writing works again.
  const int64_t lost = FLost.load(std::memory_order_relaxed) > 0 ? FLost.exchange(0) : 0;
  try {
    if (ends && lost == 0) {
      FWriter->Write(Msg.data(), static_cast<int32_t>(L));
    } else {
      std::string line = lost > 0 ? LostNotice(lost) : std::string();
      line.reserve(line.size() + L + 2);
      line.append(Msg);
      if (!ends) line.append("\r\n");
      if (line.size() > static_cast<size_t>(INT32_MAX)) throw std::length_error("line too long");
      FWriter->Write(line.data(), static_cast<int32_t>(line.size()));
    }
  } catch (...) {
    // Logging never fails towards its caller: the line is lost, and counted for the notice
    // that goes with the next line that gets through.
    FLost.fetch_add(lost + 1);
  }
}

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg, std::initializer_list<TFormatArg> Params) {
  Log(aLogLevel, FormatArgs(Msg, Params));
}

}  // namespace zqn
