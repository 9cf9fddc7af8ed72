// The host's side of the plug-in contract, as the replay host declares it: the six
// exports, the description record, the interfaces the host calls on the plug-in's object
// and the two it implements (callback and XML executor), with their calling conventions.
// Kept apart from the plug-in's own declarations so that the tool checks the binary
// boundary independently of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com.h"

namespace qx5host {

using zqn::IInterface;
using zqn::TGUID;

constexpr int32_t kProtocolVersion = 25;
constexpr int32_t kInterfaceDLLType = 3;

constexpr TGUID IID_iQX5ClientInterface = {0x2C86AF0F, 0x6596, 0x4C92, {0xB1, 0x51, 0xB1, 0xB6, 0xAA, 0x5A, 0xDE, 0x2C}};
constexpr TGUID IID_iQX5CommonInterface2 = {0x58859B21, 0x1026, 0x4634, {0xA1, 0x5B, 0x58, 0xF7, 0x1F, 0xCD, 0x64, 0x6F}};
constexpr TGUID IID_iQX5CustDispInterface = {0x5BAAE834, 0x4CF4, 0x4691, {0x8B, 0xDE, 0x1C, 0x53, 0x14, 0x80, 0x3B, 0x24}};
constexpr TGUID IID_iQX5XMLRPCServer = {0xFF841ACD, 0x9E55, 0x4275, {0x98, 0xF6, 0x7D, 0x8C, 0xDF, 0x09, 0x68, 0x32}};

// Bits of the event set the plug-in asks for.
constexpr uint32_t kEventCustDispUpdate = 1u << 27;
constexpr uint32_t kEventReceiveXML = 1u << 28;

// Slots of the plug-in's interfaces that the host calls.
constexpr int kSlotBeforeDestroy = 14;     // iQX5CommonInterface2
constexpr int kSlotCustDispUpdate = 3;     // iQX5CustDispInterface

#pragma pack(push, 1)
// The library description record. On 32-bit targets 556 bytes; on 64-bit ones the
// address-holding fields at the end are pointer-sized.
struct tDLLInfo {
  uint32_t Handle;
  int32_t RegisterParam;
  int32_t DLLtype;
  uint16_t DLLVersion;
  uint8_t Name[128];
  uint8_t Path[128];
  uint16_t Reserved;
  int64_t FileDateTime;
  uint8_t Description[256];
  void* DoneHandlerCode;
  void* DoneHandlerData;
  int32_t DllManVersion;
  void* ActualInfoHandler;
  int32_t UseCount;
};
#pragma pack(pop)
static_assert(offsetof(tDLLInfo, DLLtype) == 8, "tDLLInfo.DLLtype");
static_assert(offsetof(tDLLInfo, DLLVersion) == 12, "tDLLInfo.DLLVersion");
static_assert(offsetof(tDLLInfo, Name) == 14, "tDLLInfo.Name");
static_assert(offsetof(tDLLInfo, Path) == 142, "tDLLInfo.Path");
static_assert(offsetof(tDLLInfo, FileDateTime) == 272, "tDLLInfo.FileDateTime");
static_assert(offsetof(tDLLInfo, Description) == 280, "tDLLInfo.Description");
static_assert(offsetof(tDLLInfo, DoneHandlerCode) == 536, "tDLLInfo.DoneHandler");
#if ZQN_32BIT
static_assert(sizeof(tDLLInfo) == 556, "tDLLInfo is 556 bytes on 32-bit targets");
#endif

// The exports. The register convention pushes stack arguments left to right, GCC right
// to left: on 32-bit targets the stack arguments of INITDLL are declared reversed.
#if ZQN_32BIT
using TINITDLL = uint8_t(ZQN_REGISTER*)(uint32_t handle, void* memMgr, int32_t typeNeeded,
                                        int32_t* error, tDLLInfo* info, uint16_t versionNeeded);
#else
using TINITDLL = uint8_t (*)(uint32_t handle, void* memMgr, int32_t typeNeeded,
                             uint16_t versionNeeded, tDLLInfo* info, int32_t* error);
#endif
using TDONEDLL = void(ZQN_REGISTER*)();
using TGetQX5ClientInterface = int32_t(ZQN_STDCALL*)(int32_t* version, IInterface* callBacks,
                                                     int32_t number, IInterface** intf);
using TQX5InterfaceClientEvents = void(ZQN_STDCALL*)(int32_t number, uint32_t* events);

// Calls INITDLL with its arguments in the natural order.
inline bool CallINITDLL(TINITDLL f, uint32_t handle, void* memMgr, int32_t typeNeeded,
                        uint16_t versionNeeded, tDLLInfo* info, int32_t* error) {
#if ZQN_32BIT
  return f(handle, memMgr, typeNeeded, error, info, versionNeeded) != 0;
#else
  return f(handle, memMgr, typeNeeded, versionNeeded, info, error) != 0;
#endif
}

// Operations on the plug-in's object are called through their vtable slot as free
// functions taking the interface pointer first, which is the stdcall layout on 32-bit
// targets and the method layout on 64-bit ones.
template <class Fn>
Fn Slot(IInterface* intf, int slot) {
  void** vtbl = *reinterpret_cast<void***>(intf);
  return reinterpret_cast<Fn>(vtbl[slot]);
}
using TBeforeDestroy = int32_t(ZQN_STDCALL*)(IInterface* self, uint8_t* readyToDestroy);
using TCustDispUpdate = void(ZQN_STDCALL*)(IInterface* self, int32_t situation, const char16_t* xml);

}  // namespace qx5host

// The two interfaces the host implements keep the contract's own qualified names, the
// ones the plug-in declares: a plug-in built with dynamic type checks (UBSan's vptr
// check) then finds the objects it calls to be of the types it expects. Only the names
// are shared; the declarations are this tool's own.
namespace zqn {

// The host callback, slots 3 to 23. Register-convention operations with stack
// arguments declare them reversed on 32-bit targets.
struct iQX5InterfaceCallBack : IInterface {
  virtual uint8_t ZQN_STDCALL GetIntSysParameter(void* asker, int32_t cashId, const char* name, int32_t* value) = 0;
  virtual uint8_t ZQN_STDCALL GetStrSysParameter(void* asker, int32_t cashId, const char* name, char* buffer, int32_t* length) = 0;
  virtual uint8_t ZQN_STDCALL GetIntOwnParameter(void* asker, int32_t number, int32_t* value) = 0;
  virtual uint8_t ZQN_STDCALL GetStrOwnParameter(void* asker, int32_t number, char* buffer, int32_t* length) = 0;
  virtual uint8_t ZQN_STDCALL GetOrdObjectProperty(void* asker, void* obj, const char* name, int32_t* value) = 0;
  virtual uint8_t ZQN_STDCALL GetInt64ObjectProperty(void* asker, void* obj, const char* name, int64_t* value) = 0;
  virtual uint8_t ZQN_STDCALL GetStrObjectProperty(void* asker, void* obj, const char* name, char* buffer, int32_t* length) = 0;
#if ZQN_32BIT
  virtual uint8_t ZQN_REGISTER GetObjInterface(void* asker, void* obj, IInterface** out, const TGUID* iid) = 0;
#else
  virtual uint8_t ZQN_REGISTER GetObjInterface(void* asker, void* obj, const TGUID* iid, IInterface** out) = 0;
#endif
  virtual void* ZQN_STDCALL FindRefItem(void* asker, int32_t refNumber, int32_t id) = 0;
  virtual int32_t ZQN_STDCALL RefItemCount(void* asker, int32_t refNumber) = 0;
  virtual void* ZQN_STDCALL RefItemByNumber(void* asker, int32_t refNumber, int32_t index) = 0;
  virtual int32_t ZQN_REGISTER GetFilteredObject(uint8_t filterKind, int32_t id) = 0;
  virtual void* ZQN_STDCALL FindCheckItem(void* asker, void* obj, int32_t id) = 0;
  virtual int32_t ZQN_STDCALL CheckItemCount(void* asker, void* list) = 0;
  virtual void* ZQN_STDCALL CheckItemByNumber(void* asker, void* list, int32_t index) = 0;
  virtual void* ZQN_REGISTER CurrentVisit(int32_t n) = 0;
  virtual void* ZQN_REGISTER CurrentOrder(int32_t n) = 0;
#if ZQN_32BIT
  virtual uint8_t ZQN_REGISTER NewEvent(void* asker, int32_t a, int32_t d, int32_t c, void* b) = 0;
#else
  virtual uint8_t ZQN_REGISTER NewEvent(void* asker, int32_t a, void* b, int32_t c, int32_t d) = 0;
#endif
  virtual void ZQN_REGISTER AllocateString(void** var, int32_t length) = 0;
  virtual int32_t ZQN_REGISTER StringLength(void* str) = 0;
  virtual void* ZQN_STDCALL FindRefItemByGuid(void* asker, int32_t refNumber, const char* guid) = 0;
};

// The host's XML executor.
struct iQX5XMLRPCServer : IInterface {
#if ZQN_32BIT
  virtual void ZQN_REGISTER CallQX5XMLRPCString(void* asker, const char* request, void** answer, int32_t length) = 0;
#else
  virtual void ZQN_REGISTER CallQX5XMLRPCString(void* asker, const char* request, int32_t length, void** answer) = 0;
#endif
  virtual void ZQN_REGISTER CallQX5XMLRPCStream(void* asker, IInterface* request, IInterface* answer) = 0;
};

}  // namespace zqn

namespace qx5host {

using zqn::iQX5InterfaceCallBack;
using zqn::iQX5XMLRPCServer;

// The English text of an interface error code; empty for codes without one.
const char* InterfaceErrorText(int32_t code);

}  // namespace qx5host
