// The library description record the host hands to INITDLL, the library kinds and the
// library manager's result codes, and the types of the six exported entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/qx5Intf.h"

namespace zqn {

constexpr int32_t ProtocolDLLType = 1;
constexpr int32_t CashDrvDLLType = 2;
constexpr int32_t InterfaceDLLType = 3;

constexpr int32_t deOK = 0;
constexpr int32_t deNotFound = 111;
constexpr int32_t deNotLoaded = 112;
constexpr int32_t deIllegalDLL = 113;
constexpr int32_t deInvalidType = 114;
constexpr int32_t deLowDLLVersion = 115;
constexpr int32_t deLowCallerVersion = 116;
constexpr int32_t deInitializationError = 117;
constexpr int32_t deIllegalOS = 119;

#pragma pack(push, 1)

// A short string of capacity N: a length byte, then up to N bytes.
template <size_t N>
struct TShortStr {
  uint8_t Len;
  char Chars[N];
};

using tFileName = TShortStr<127>;

// A method reference: code address, then object address.
struct TNotifyEvent {
  void* Code;
  void* Data;
};

using tActualInfoHandler = void(ZQN_REGISTER*)(const char16_t* Buffer, int32_t BufLen);

struct tDLLInfo {
  uint32_t Handle;
  int32_t RegisterParam;
  int32_t DLLtype;
  uint16_t DLLVersion;
  tFileName Name;
  tFileName Path;
  uint16_t Reserved;
  int64_t FileDateTime;
  TShortStr<255> Description;
  TNotifyEvent DoneHandler;
  int32_t DllManVersion;
  tActualInfoHandler ActualInfoHandler;
  int32_t UseCount;
};

#pragma pack(pop)

static_assert(sizeof(tFileName) == 128, "tFileName is 128 bytes");
static_assert(offsetof(tDLLInfo, Handle) == 0, "Handle");
static_assert(offsetof(tDLLInfo, RegisterParam) == 4, "RegisterParam");
static_assert(offsetof(tDLLInfo, DLLtype) == 8, "DLLtype");
static_assert(offsetof(tDLLInfo, DLLVersion) == 12, "DLLVersion");
static_assert(offsetof(tDLLInfo, Name) == 14, "Name");
static_assert(offsetof(tDLLInfo, Path) == 142, "Path");
static_assert(offsetof(tDLLInfo, Reserved) == 270, "Reserved");
static_assert(offsetof(tDLLInfo, FileDateTime) == 272, "FileDateTime");
static_assert(offsetof(tDLLInfo, Description) == 280, "Description");
static_assert(offsetof(tDLLInfo, DoneHandler) == 536, "DoneHandler");
static_assert(offsetof(tDLLInfo, DllManVersion) == 536 + 2 * sizeof(void*), "DllManVersion");
static_assert(offsetof(tDLLInfo, ActualInfoHandler) == 540 + 2 * sizeof(void*), "ActualInfoHandler");
static_assert(offsetof(tDLLInfo, UseCount) == 540 + 3 * sizeof(void*), "UseCount");
static_assert(sizeof(tDLLInfo) == 544 + 3 * sizeof(void*), "tDLLInfo size");
#if ZQN_32BIT
static_assert(offsetof(tDLLInfo, DllManVersion) == 544 && offsetof(tDLLInfo, ActualInfoHandler) == 548 &&
                  offsetof(tDLLInfo, UseCount) == 552 && sizeof(tDLLInfo) == 556,
              "tDLLInfo has the host's 32-bit layout");
#endif

// Writes s into a short string, cut at its capacity.
template <size_t N>
void SetShortStr(TShortStr<N>& dst, const std::string& s) {
  size_t n = s.size() < N ? s.size() : N;
  dst.Len = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) dst.Chars[i] = s[i];
}
template <size_t N>
std::string GetShortStr(const TShortStr<N>& src) {
  return std::string(src.Chars, src.Len <= N ? src.Len : N);
}

// ---- The six exports ------------------------------------------------------------------
// INITDLL and DONEDLL use the register convention: handle, MemMgr and TypeNeeded travel
// in registers, VersionNeeded, DLLInfo and error on the stack (declared reversed on 32-bit).
using TINITDLLProc = TBoolean(ZQN_REGISTER*)(uint32_t handle, void* MemMgr, int32_t TypeNeeded,
                                             ZQN_STACK3(uint16_t VersionNeeded, tDLLInfo* DLLInfo, int32_t* error));
using TDONEDLLProc = void(ZQN_REGISTER*)();
using TGetQX5ClientInterfaceProc = int32_t(ZQN_STDCALL*)(int32_t* Version, iQX5InterfaceCallBack* CallBacks,
                                                         int32_t Number, iQX5ClientInterface** Intf);
using TGetQX5ServerInterfaceProc = int32_t(ZQN_STDCALL*)(int32_t* Version, iQX5InterfaceCallBack* CallBacks,
                                                         int32_t Number, iQX5ServerInterface** Intf);
using TQX5InterfaceEventsProc = void(ZQN_STDCALL*)(int32_t Number, tInterfaceEvents* Events);

// Calls INITDLL with the arguments in their natural order.
inline TBoolean CallINITDLL(TINITDLLProc proc, uint32_t handle, void* MemMgr, int32_t TypeNeeded,
                            uint16_t VersionNeeded, tDLLInfo* DLLInfo, int32_t* error) {
  return proc(handle, MemMgr, TypeNeeded, ZQN_STACK3(VersionNeeded, DLLInfo, error));
}

}  // namespace zqn
