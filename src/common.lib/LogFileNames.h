// The contract of ILogFileNames: what a log file tells programs outside this system about
// its names. A component-model interface: its slots stand in the order below, after the
// three of IInterface, and the queued write file is the one implementation.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace zqn {

// Both operations hand out a text as UTF-16 in the caller's buffer:
// - at most BufLen - 1 characters and a NUL are copied to Buffer; nothing is copied when
//   Buffer is null or BufLen is 0 or less;
// - the result is the length of the whole text in characters, without the NUL, so that a
//   caller whose buffer was too short calls again with one of that length + 1.
// Neither fails, and neither touches the file system.
struct ILogFileNames : IInterface {
  // Slot 3: the full path of the current log file.
  virtual int32_t ZQN_STDCALL GetMainLogFileName(char16_t* Buffer, int32_t BufLen) = 0;
  // Slot 4: the wildcard pattern ('?' one character, '*' any run) of the rotated files:
  // for C:\Logs\titles.log keeping 2 numbered ones, C:\Logs\titles.tx?.
  virtual int32_t ZQN_STDCALL GetArchiveLogFilesMask(char16_t* Buffer, int32_t BufLen) = 0;
};

// {867EF80D-15C1-49F8-8F6B-6CA55D6AFC78}
constexpr TGUID IID_ILogFileNames = {0x867EF80D, 0x15C1, 0x49F8, {0x8F, 0x6B, 0x6C, 0xA5, 0x5D, 0x6A, 0xFC, 0x78}};

}  // namespace zqn
