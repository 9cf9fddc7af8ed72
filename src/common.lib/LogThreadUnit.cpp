// The leveled log writer; see LogThreadUnit.h.
#include "common.lib/LogThreadUnit.h"

namespace zqn {

TLogThread::TLogThread(int32_t aLogLevel, const std::string& aLogName, bool aTestMode, bool aAppendRotationExt)
    : FLogLevel(aLogLevel), FLogName(aLogName), FTestMode(aTestMode) {}

TLogThread::~TLogThread() = default;

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg) {}

void TLogThread::Log(int32_t aLogLevel, const std::string& Msg, std::initializer_list<TFormatArg> Params) {
  Log(aLogLevel, FormatArgs(Msg, Params));
}

}  // namespace zqn
