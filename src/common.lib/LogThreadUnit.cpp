// The leveled log writer; see LogThreadUnit.h.
#include "common.lib/LogThreadUnit.h"

#include <cstdint>

#include "common.lib/QueuedWriteFile.h"

namespace zqn {

TLogThread::TLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode, bool aAppendRotationExt)
    : FLogLevel(aLogLevel), FLogName(aLogName), FTestMode(aTestMode) {
  if (aLogName.empty()) return;
  TQueuedWriteFileOptions options;
  if (aTestMode) options.Include(qwfoTestMode);
  if (aAppendRotationExt) options.Include(qwfoAppendArchiveExt);
  FWriter = TQueuedWriteFile::Create(aLogName, LogFileLimit, LogArchiveFiles, LogQueueSize, options);
}

TLogThread::~TLogThread() = default;

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg) {
  if (LogLevel() < aLogLevel || !FWriter) return;
  // Our text is UTF-8 already. A line break is added unless one of the last two bytes is LF.
  const size_t L = Msg.size();
  // One message goes out in one Write, whose count is 32-bit.
  if (L > static_cast<size_t>(INT32_MAX - 2)) return;
  const bool ends = L >= 2 && (Msg[L - 1] == '\n' || Msg[L - 2] == '\n');
  try {
    if (ends) {
      FWriter->Write(Msg.data(), static_cast<int32_t>(L));
    } else {
      std::string line;
      line.reserve(L + 2);
      line.append(Msg).append("\r\n");
      FWriter->Write(line.data(), static_cast<int32_t>(line.size()));
    }
  } catch (...) {
    // Logging never fails towards its caller: the line is lost.
  }
}

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg, std::initializer_list<TFormatArg> Params) {
  Log(aLogLevel, FormatArgs(Msg, Params));
}

}  // namespace zqn
