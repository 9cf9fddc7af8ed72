// A leveled writer for one log file: drops messages above its level, ends each with a
// line break and hands it, as UTF-8, to a queued write file in one Write.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/com.h"
#include "standart/Format.h"
#include "standart/stdtypes.h"

namespace zqn {

class TLogThread {
 public:
  // The size limit, rotated files kept and queue size of every log file.
  static constexpr int32_t LogFileLimit = 10485760;
  static constexpr int32_t LogArchiveFiles = 2;
  static constexpr int32_t LogQueueSize = 1048576;

  // An empty aLogName means no log at all. In test mode the file is written synchronously.
  // aAppendRotationExt names the rotated files by appending to the whole file name
  // (name.ext.tx1) instead of replacing the extension (name.tx1).
  TLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode, bool aAppendRotationExt = false);
  // Releases the queued file, which writes out what it still holds.
  ~TLogThread();
  TLogThread(const TLogThread&) = delete;
  TLogThread& operator=(const TLogThread&) = delete;

  // Writes Msg (UTF-8) when aLogLevel is at most LogLevel. Never fails: a line that cannot
  // be written is lost. The first line that gets through after lost ones is preceded by a
  // stamped level-0 line saying how many were lost.
  void Log(int32_t aLogLevel, const std::string& Msg);
  // Formats Msg with Params through the library's formatter first (before the level test;
  // a bad format raises EFormatError), then logs the result.
  void Log(int32_t aLogLevel, const std::string& Msg, std::initializer_list<TFormatArg> Params);

  int32_t LogLevel() const { return FLogLevel.load(std::memory_order_relaxed); }
  void SetLogLevel(int32_t v) { FLogLevel.store(v, std::memory_order_relaxed); }
  bool TestMode() const { return FTestMode; }
  const std::string& LogName() const { return FLogName; }

 private:
  std::atomic<int32_t> FLogLevel;
  std::string FLogName;
  bool FTestMode;
  TIntf<ITransportStream> FWriter;
  std::atomic<int64_t> FLost{0};  // lines lost since the last notice of them

  // The stamped level-0 line that tells of lost lines.
  static std::string LostNotice(int64_t lost);
};

}  // namespace zqn
