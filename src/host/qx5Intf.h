// The QX5 host contract: the interfaces the plug-in implements for the host, the host
// callback and XML executor it calls back, the host object interfaces it walks, and the
// records, events, codes and names that cross the boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com.h"

// Stack arguments of a register-convention operation: the host pushes them left to
// right, GCC right to left, so on 32-bit targets they are declared in reverse order.
// Implementations and callers both write their stack arguments through these macros.
#if ZQN_32BIT
#define ZQN_STACK2(a, b) b, a
#define ZQN_STACK3(a, b, c) c, b, a
#else
#define ZQN_STACK2(a, b) a, b
#define ZQN_STACK3(a, b, c) a, b, c
#endif

namespace zqn {

// ---- Scalars and texts ----------------------------------------------------------------
using TBoolean = bool;  // one byte
static_assert(sizeof(TBoolean) == 1, "Boolean is one byte");

// A host string variable holds the host's pointer; pHostString is the variable's address.
using THostStringVar = void*;
using pHostString = void**;

// ---- Events ---------------------------------------------------------------------------
enum tInterfaceEvent : uint8_t {
  ieEmployeeRegister = 0, ieConsumatorAdd, ieDishAdd, ieModifierAdd, ieDiscountAdd,
  ieBonusAdd, ieCurrencyAdd, ieOrderTypeChange, ieVoid, ieOperation,
  ieLinkedOnly = 10, ieConfirmAdd, ieTimer, ieCheckTransactions, ieLinkedPayTransactions,
  ieCloseCashShift, ieCloseCommonShift, ieProcessInput, ieCardProcessing, ieCanGenerateEvent,
  ieDoOperation = 20, ieTransactionAfterPrint, ieProcessError, iePrintDocument, ieNothing,
  ieTariffDevice, ieEditOrderSessions, ieCustDispUpdate, ieReceiveXML, ieCashOpExtension,
};
static_assert(sizeof(tInterfaceEvent) == 1, "an event crosses as one byte");
static_assert(ieCashOpExtension == 29, "30 events");

// The set of events: bit n stands for the event of ordinal n.
using tInterfaceEvents = uint32_t;
constexpr tInterfaceEvents EventBit(tInterfaceEvent e) { return tInterfaceEvents(1) << e; }
constexpr bool EventInSet(tInterfaceEvents s, tInterfaceEvent e) { return (s & EventBit(e)) != 0; }

// ---- Interface error codes ----------------------------------------------------------
constexpr int32_t ierNoError = 0;
constexpr int32_t ierOk = 0;
constexpr int32_t ierInterfaceNotLoaded = 1;
constexpr int32_t ierNotImplemented = 2;
constexpr int32_t ierVersionNotSupported = 3;
constexpr int32_t ierTimeoutOccur = 4;
constexpr int32_t ierException = 5;
constexpr int32_t ierTargetDLLNotLoaded = 6;
constexpr int32_t ierUnknownServerError = 7;
constexpr int32_t ierInitializationError = 8;
constexpr int32_t ierIllegalCardFormat = 9;
constexpr int32_t ierMidServVersionTooLow = 10;
constexpr int32_t ierCheckDBVersionTooLow = 11;
constexpr int32_t ierEventInfoServerError = 12;
constexpr int32_t ierBadInterfaceParameters = 13;
constexpr int32_t ierBadActDeviceParameters = 14;
constexpr int32_t ierDeviceNotFound = 15;
constexpr int32_t ierDeviceReportError = 16;
constexpr int32_t ierDeviceLocked = 17;
constexpr int32_t ierCardNotFound = 18;
constexpr int32_t ierConfirmTransactionError = 19;
constexpr int32_t ierRollbackTransactionError = 20;
constexpr int32_t ierExceptionMessage = 21;
constexpr int32_t ierBadParameters = 22;
constexpr int32_t ierExternalHardError = 23;
constexpr int32_t ierConnectError = 24;
constexpr int32_t ierCriticalInterfaceFailed = 25;
constexpr int32_t ierHostInternalErrors = 26;
constexpr int32_t ierNoErrorOrderUpdated = 27;
constexpr int32_t ierNoErrorSkipCorrection = 28;
constexpr int32_t ierWrongRole = 27;  // shares its value with ierNoErrorOrderUpdated
constexpr int32_t ierSpecificErrorBase = 1000;
constexpr int32_t ierServerErrorBase = 10000;

// The default English text of an interface error code; empty for a code without one.
std::string EngDefaultInterfaceError(int32_t err);

// ---- Interface information ids ------------------------------------------------------
constexpr int32_t iiDLLVersion = -1;
constexpr int32_t iiAbout = -2;
constexpr int32_t iiProtocolVersion = -3;
constexpr int32_t iiDLLName = -4;
constexpr int32_t iiLinkInfo = -6;
constexpr int32_t iiNumber = -7;
constexpr int32_t iiReceiptXMLFormat = -8;
constexpr int32_t iiOptions = -9;
constexpr int32_t iiMainReport = 1;

// ---- Protocol version and system parameter names ------------------------------------
constexpr int32_t CurrentInterfaceProtocolVersion = 25;

constexpr const char* InternalSysParamPrefix = "#SYS#";
constexpr const char* SysParMidServVersion = "#SYS#MidServVersion";
constexpr const char* SysParCheckDBVersion = "#SYS#CheckDBVersion";
constexpr const char* SysThisServerIdent = "#SYS#ThisServerIdent";
constexpr const char* SysTestMode = "#SYS#TestMode";
constexpr const char* SysFullRestCode = "#SYS#FullRestCode";

// ---- Records --------------------------------------------------------------------------
#pragma pack(push, 1)

// Parameters of the last error's message, filled by GetLastErrorParams.
struct tErrorParams {
  const char16_t* Params[5];
};
static_assert(sizeof(tErrorParams) == 5 * sizeof(void*), "five text addresses");
#if ZQN_32BIT
static_assert(sizeof(tErrorParams) == 20, "tErrorParams is 20 bytes");
#endif

// Records the library only passes through; their layout belongs to the host, only the
// 32-bit size is known.
struct tInterfaceEventInfo { uint8_t Data[1372]; };
struct tInterfaceOpInfo { uint8_t Data[40]; };
struct tInterfaceOnErrorInfo { uint8_t Data[24]; };
struct tInterfaceAddDeleteInfo { uint8_t Data[28]; };
struct tInterfaceCashShiftInfo { uint8_t Data[12]; };
struct tInterfaceCommonShiftInfo { uint8_t Data[16]; };
struct tInterfacePayTransaction { uint8_t Data[856]; };
struct tInterfaceCheckInfo { uint8_t Data[67]; };
struct tInterfacePrintInfo { uint8_t Data[40]; };

#pragma pack(pop)

// ---- GUIDs ----------------------------------------------------------------------------
constexpr TGUID IID_iQX5CommonInterface = {0x5933B90E, 0x9456, 0x4043, {0xB2, 0xA9, 0xAF, 0x8A, 0x99, 0x30, 0x4C, 0xBA}};
constexpr TGUID IID_iQX5ClientInterface = {0x2C86AF0F, 0x6596, 0x4C92, {0xB1, 0x51, 0xB1, 0xB6, 0xAA, 0x5A, 0xDE, 0x2C}};
constexpr TGUID IID_iQX5CommonInterface2 = {0x58859B21, 0x1026, 0x4634, {0xA1, 0x5B, 0x58, 0xF7, 0x1F, 0xCD, 0x64, 0x6F}};
constexpr TGUID IID_iQX5CustDispInterface = {0x5BAAE834, 0x4CF4, 0x4691, {0x8B, 0xDE, 0x1C, 0x53, 0x14, 0x80, 0x3B, 0x24}};
constexpr TGUID IID_iQX5ServerInterface = {0xF19A906B, 0xDD03, 0x46EB, {0x99, 0x13, 0xCB, 0x2F, 0x93, 0x1F, 0x74, 0x6F}};
constexpr TGUID IID_iQX5XMLRPCServer = {0xFF841ACD, 0x9E55, 0x4275, {0x98, 0xF6, 0x7D, 0x8C, 0xDF, 0x09, 0x68, 0x32}};
// The library never asks for the callback by GUID and the host fixes none; the test
// host answers to this one.
constexpr TGUID IID_iQX5InterfaceCallBack = {0x6D3B1A52, 0x41C7, 0x4E0B, {0x9A, 0x3E, 0x27, 0x51, 0xC4, 0x0F, 0x8B, 0x19}};
constexpr TGUID IID_IReferentItem = {0xC86C3ADC, 0xC752, 0x4595, {0x85, 0x32, 0xD9, 0x87, 0x7C, 0x9C, 0x78, 0xDF}};
constexpr TGUID IID_IClassifierItem = {0xCF4EC32A, 0x0A0D, 0x47CF, {0x95, 0x43, 0xB8, 0xB0, 0xAC, 0x75, 0x12, 0x78}};
constexpr TGUID IID_iPrintCheckItem = {0x1BC1EE02, 0x3FCA, 0x42B7, {0xAB, 0x60, 0x2C, 0x9D, 0x63, 0x41, 0xA7, 0x3D}};
constexpr TGUID IID_iCheckCurrLine = {0xA387F04F, 0x228B, 0x471F, {0x8D, 0x1A, 0x70, 0xC6, 0x26, 0xEC, 0x10, 0x04}};
constexpr TGUID IID_iPayBinding = {0x408F110C, 0xC61D, 0x4202, {0x9F, 0x54, 0xD2, 0xFA, 0xE2, 0xAD, 0x08, 0xE1}};
constexpr TGUID IID_iCheckItem = {0x5311878B, 0x4A06, 0x46D6, {0x8B, 0xA8, 0x61, 0xEC, 0xFE, 0x84, 0x00, 0x7F}};

// ---- Interfaces the plug-in implements ------------------------------------------------
struct iQX5CommonInterface : IInterface {
  virtual void ZQN_STDCALL GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen) = 0;  // 3
  virtual void ZQN_STDCALL GetLastErrorParams(tErrorParams* ErrorParams) = 0;                         // 4
  virtual uint32_t ZQN_STDCALL TimerPeriod() = 0;                                                     // 5
  virtual void ZQN_STDCALL TimerProc() = 0;                                                           // 6
  virtual int32_t ZQN_STDCALL GetCardEventInfo(int32_t CashID, void* CardID, tInterfaceEventInfo* EventInfo) = 0;  // 7
  virtual int32_t ZQN_STDCALL GetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void** AddInfo) = 0;  // 8
  virtual int32_t ZQN_STDCALL SetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void* AddInfo) = 0;   // 9
  virtual int32_t ZQN_STDCALL OnDoOperation(tInterfaceOpInfo* OpInfo, TBoolean* Allow) = 0;           // 10
  virtual void ZQN_STDCALL OnError(tInterfaceOnErrorInfo* ErrorInfo) = 0;                             // 11
  virtual void ZQN_STDCALL GetInterfaceInfo(int32_t param, pHostString Info) = 0;                     // 12
  virtual int32_t ZQN_STDCALL SetInterfaceInfo(int32_t param, void* Info) = 0;                        // 13
};

struct iQX5ClientInterface : iQX5CommonInterface {
  virtual int32_t ZQN_STDCALL GetCardIDFromInput(uint8_t InpDevType, uint16_t DeviceID, void* InpInfo, void** CardID) = 0;  // 14
  virtual int32_t ZQN_STDCALL CheckAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo, TBoolean* Allow, void** Error) = 0;  // 15
  virtual int32_t ZQN_STDCALL ConfirmAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo) = 0;  // 16
  virtual int32_t ZQN_STDCALL CloseCashShift(tInterfaceCashShiftInfo* CashShiftInfo) = 0;          // 17
};

struct iQX5CommonInterface2 : iQX5CommonInterface {
  virtual int32_t ZQN_STDCALL BeforeDestroy(TBoolean* ReadyToDestroy) = 0;  // 14
};

struct iQX5CustDispInterface : IInterface {
  virtual void ZQN_STDCALL CustDispUpdate(int32_t Situation, const char16_t* xml) = 0;  // 3
};

struct iQX5ServerInterface : iQX5CommonInterface {
  virtual int32_t ZQN_STDCALL CloseCashShift(tInterfaceCashShiftInfo* CashShiftInfo) = 0;        // 14
  virtual int32_t ZQN_STDCALL CloseCommonShift(tInterfaceCommonShiftInfo* CommonShiftInfo) = 0;  // 15
  virtual int32_t ZQN_STDCALL PayTransaction(tInterfacePayTransaction* PayTransInfo) = 0;        // 16
  virtual int32_t ZQN_STDCALL CheckTransaction(tInterfaceCheckInfo* CheckInfo) = 0;              // 17
  virtual void ZQN_STDCALL OnSaveObject(void* Obj) = 0;                                          // 18
  virtual int32_t ZQN_STDCALL OnPrintDocument(tInterfacePrintInfo* PrintInfo) = 0;               // 19
};

// ---- The host callback ----------------------------------------------------------------
// "Asker" is the asking object's iQX5CommonInterface, or nil. Register-convention
// operations with stack arguments are declared through ZQN_STACKn (the *_R names); the
// natural-order wrappers below them are what the library calls.
enum TFilterType : uint8_t {};

struct iQX5InterfaceCallBack : IInterface {
  virtual TBoolean ZQN_STDCALL GetIntSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, int32_t* Value) = 0;  // 3
  virtual TBoolean ZQN_STDCALL GetStrSysParameter(iQX5CommonInterface* Asker, int32_t CashID, const char* Name, char* Buffer, int32_t* Len) = 0;  // 4
  virtual TBoolean ZQN_STDCALL GetIntOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, int32_t* Value) = 0;  // 5
  virtual TBoolean ZQN_STDCALL GetStrOwnParameter(iQX5CommonInterface* Asker, int32_t ParamNo, char* Buffer, int32_t* Len) = 0;  // 6
  virtual TBoolean ZQN_STDCALL GetOrdObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int32_t* Value) = 0;  // 7
  virtual TBoolean ZQN_STDCALL GetInt64ObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, int64_t* Value) = 0;  // 8
  virtual TBoolean ZQN_STDCALL GetStrObjectProperty(iQX5CommonInterface* Asker, void* Obj, const char* Name, char* Buffer, int32_t* Len) = 0;  // 9
  // Stores an owned reference of the asked interface in *Intf.
  virtual TBoolean ZQN_REGISTER GetObjInterface_R(iQX5CommonInterface* Asker, void* Obj, ZQN_STACK2(const TGUID* IID, void** Intf)) = 0;  // 10
  virtual void* ZQN_STDCALL FindRefItem(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Id) = 0;  // 11
  virtual int32_t ZQN_STDCALL RefItemCount(iQX5CommonInterface* Asker, int32_t RefNum) = 0;           // 12
  virtual void* ZQN_STDCALL RefItemByNumber(iQX5CommonInterface* Asker, int32_t RefNum, int32_t Index) = 0;  // 13
  virtual int32_t ZQN_REGISTER GetFilteredObject(TFilterType FilterKind, int32_t Id) = 0;            // 14
  virtual void* ZQN_STDCALL FindCheckItem(iQX5CommonInterface* Asker, void* Obj, int32_t Id) = 0;    // 15
  virtual int32_t ZQN_STDCALL CheckItemCount(iQX5CommonInterface* Asker, void* List) = 0;            // 16
  virtual void* ZQN_STDCALL CheckItemByNumber(iQX5CommonInterface* Asker, void* List, int32_t Index) = 0;  // 17
  virtual void* ZQN_REGISTER CurrentVisit(int32_t Param) = 0;                                         // 18
  virtual void* ZQN_REGISTER CurrentOrder(int32_t Param) = 0;                                         // 19
  virtual TBoolean ZQN_REGISTER NewEvent_R(iQX5CommonInterface* Asker, int32_t P1, ZQN_STACK3(void* P2, int32_t P3, int32_t P4)) = 0;  // 20
  // Makes *Var a host string of Len bytes; Len 0 releases what *Var held.
  virtual void ZQN_REGISTER AllocateString(pHostString Var, int32_t Len) = 0;                         // 21
  // Length in bytes of a host string (the variable's value); 0 for nil.
  virtual int32_t ZQN_REGISTER StringLength(THostStringVar Str) = 0;                                  // 22
  virtual void* ZQN_STDCALL FindRefItemByGuid(iQX5CommonInterface* Asker, int32_t RefNum, const char* Guid) = 0;  // 23

  TBoolean GetObjInterface(iQX5CommonInterface* Asker, void* Obj, const TGUID* IID, void** Intf) {
    return GetObjInterface_R(Asker, Obj, ZQN_STACK2(IID, Intf));
  }
  TBoolean NewEvent(iQX5CommonInterface* Asker, int32_t P1, void* P2, int32_t P3, int32_t P4) {
    return NewEvent_R(Asker, P1, ZQN_STACK3(P2, P3, P4));
  }
};

// ---- The host's XML executor ----------------------------------------------------------
struct ITransportStream;

struct iQX5XMLRPCServer : IInterface {
  // The request is UTF-8, NUL-terminated; Len counts its bytes. *Answer receives a host string.
  virtual void ZQN_REGISTER CallQX5XMLRPCString_R(iQX5CommonInterface* Asker, const char* Request, ZQN_STACK2(int32_t Len, pHostString Answer)) = 0;  // 3
  virtual void ZQN_REGISTER CallQX5XMLRPCStream(iQX5CommonInterface* Asker, ITransportStream* Request, ITransportStream* Answer) = 0;  // 4

  void CallQX5XMLRPCString(iQX5CommonInterface* Asker, const char* Request, int32_t Len, pHostString Answer) {
    CallQX5XMLRPCString_R(Asker, Request, ZQN_STACK2(Len, Answer));
  }
};

// The host's callback and executor count their references through a call out to the host
// (host/HostCall.cpp), as every other call into them goes.
struct THostIntfCalls {
  static void AddRef(IInterface* p);
  static void Release(IInterface* p) noexcept;
};
template <>
struct TIntfCalls<iQX5InterfaceCallBack> : THostIntfCalls {};
template <>
struct TIntfCalls<iQX5XMLRPCServer> : THostIntfCalls {};

// ---- Host object interfaces -----------------------------------------------------------
// The host's reference items, classifiers and receipt items. A few of their slots return
// an interface, which on 32-bit targets takes the caller's result address ahead of the
// interface pointer; a C++ member function cannot have that layout, so these interfaces
// are written as tables of plain functions (slot order kept, unused slots as gaps). An
// implementation fills a table and points its object's first word at it.
#if ZQN_32BIT
#define ZQN_INTF_RESULT_SLOT(Result, Self, name, ...) void(ZQN_STDCALL* name)(Result** res, Self* self, __VA_ARGS__)
#else
#define ZQN_INTF_RESULT_SLOT(Result, Self, name, ...) Result* (*name)(Self* self, __VA_ARGS__)
#endif

template <class Self>
struct TUnknownSlots {
  HResult(ZQN_STDCALL* QueryInterface)(Self* self, const TGUID* iid, void** obj);  // 0
  int32_t(ZQN_STDCALL* _AddRef)(Self* self);                                        // 1
  int32_t(ZQN_STDCALL* _Release)(Self* self);                                       // 2
};

// Common body of a host object: the table pointer and the IInterface operations.
template <class Self, class Vtbl>
struct THostObject {
  const Vtbl* vtbl;
  HResult QueryInterface(const TGUID* iid, void** obj) { return vtbl->Unknown.QueryInterface(self(), iid, obj); }
  int32_t _AddRef() { return vtbl->Unknown._AddRef(self()); }
  int32_t _Release() { return vtbl->Unknown._Release(self()); }

 protected:
  Self* self() { return static_cast<Self*>(this); }
};

struct IReferentItem;
struct IClassifierItem;
struct iCheckItem;
struct iPrintCheckItem;
struct iCheckCurrLine;
struct iPayBinding;

struct IReferentItemVtbl {
  TUnknownSlots<IReferentItem> Unknown;                                          // 0-2
  void* Slot3_6[4];                                                              // 3-6
  int32_t(ZQN_STDCALL* iGetName)(IReferentItem* self, char* Buffer, int32_t Size);     // 7
  int32_t(ZQN_STDCALL* iGetAltName)(IReferentItem* self, char* Buffer, int32_t Size);  // 8
  int32_t(ZQN_REGISTER* GetUserCode)(IReferentItem* self);                       // 9
  void* Slot10_13[4];                                                            // 10-13
  TBoolean(ZQN_STDCALL* iGetOrdProperty)(IReferentItem* self, const char* Name, int32_t* Value);  // 14
  void* Slot15_17[3];                                                            // 15-17
};
static_assert(offsetof(IReferentItemVtbl, iGetName) == 7 * sizeof(void*), "slot 7");
static_assert(offsetof(IReferentItemVtbl, GetUserCode) == 9 * sizeof(void*), "slot 9");
static_assert(offsetof(IReferentItemVtbl, iGetOrdProperty) == 14 * sizeof(void*), "slot 14");
static_assert(sizeof(IReferentItemVtbl) == 18 * sizeof(void*), "slots 0-17");

struct IReferentItem : THostObject<IReferentItem, IReferentItemVtbl> {
  int32_t iGetName(char* Buffer, int32_t Size) { return vtbl->iGetName(this, Buffer, Size); }
  int32_t iGetAltName(char* Buffer, int32_t Size) { return vtbl->iGetAltName(this, Buffer, Size); }
  int32_t GetUserCode() { return vtbl->GetUserCode(this); }
  TBoolean iGetOrdProperty(const char* Name, int32_t* Value) { return vtbl->iGetOrdProperty(this, Name, Value); }
};

struct IClassifierItemVtbl {
  IReferentItemVtbl Referent;                                                    // 0-17
  ZQN_INTF_RESULT_SLOT(IReferentItem, IClassifierItem, iChildItem, int32_t Index);  // 18
  int32_t(ZQN_REGISTER* ChildCount)(IClassifierItem* self);                      // 19
  void* Slot20_21[2];                                                            // 20-21
  TBoolean(ZQN_STDCALL* iIsChild)(IClassifierItem* self, IReferentItem* Item);   // 22
};
static_assert(offsetof(IClassifierItemVtbl, iChildItem) == 18 * sizeof(void*), "slot 18");
static_assert(offsetof(IClassifierItemVtbl, ChildCount) == 19 * sizeof(void*), "slot 19");
static_assert(offsetof(IClassifierItemVtbl, iIsChild) == 22 * sizeof(void*), "slot 22");

struct IClassifierItem {
  const IClassifierItemVtbl* vtbl;
  HResult QueryInterface(const TGUID* iid, void** obj) { return vtbl->Referent.Unknown.QueryInterface(AsReferent(), iid, obj); }
  int32_t _AddRef() { return vtbl->Referent.Unknown._AddRef(AsReferent()); }
  int32_t _Release() { return vtbl->Referent.Unknown._Release(AsReferent()); }
  // The classifier is a referent item with a longer table.
  IReferentItem* AsReferent() { return reinterpret_cast<IReferentItem*>(this); }
  // Owned reference to child i, or nil.
  IReferentItem* iChildItem(int32_t Index) {
#if ZQN_32BIT
    IReferentItem* r = nullptr;
    vtbl->iChildItem(&r, this, Index);
    return r;
#else
    return vtbl->iChildItem(this, Index);
#endif
  }
  int32_t ChildCount() { return vtbl->ChildCount(this); }
  TBoolean iIsChild(IReferentItem* Item) { return vtbl->iIsChild(this, Item); }
};

struct iCheckItemVtbl {
  TUnknownSlots<iCheckItem> Unknown;  // 0-2
  void* Slot3_12[10];                 // 3-12
};
struct iCheckItem : THostObject<iCheckItem, iCheckItemVtbl> {};

struct iPrintCheckItemVtbl {
  TUnknownSlots<iPrintCheckItem> Unknown;                                             // 0-2
  void* Slot3_15[13];                                                                 // 3-15
  int32_t(ZQN_STDCALL* iCurrLinesCount)(iPrintCheckItem* self);                       // 16
  ZQN_INTF_RESULT_SLOT(iCheckCurrLine, iPrintCheckItem, iGetCheckCurrLine, int32_t Index);  // 17
};
static_assert(offsetof(iPrintCheckItemVtbl, iCurrLinesCount) == 16 * sizeof(void*), "slot 16");
static_assert(offsetof(iPrintCheckItemVtbl, iGetCheckCurrLine) == 17 * sizeof(void*), "slot 17");

struct iPrintCheckItem : THostObject<iPrintCheckItem, iPrintCheckItemVtbl> {
  int32_t iCurrLinesCount() { return vtbl->iCurrLinesCount(this); }
  iCheckCurrLine* iGetCheckCurrLine(int32_t Index) {  // owned reference
#if ZQN_32BIT
    iCheckCurrLine* r = nullptr;
    vtbl->iGetCheckCurrLine(&r, this, Index);
    return r;
#else
    return vtbl->iGetCheckCurrLine(this, Index);
#endif
  }
};

struct iCheckCurrLineVtbl {
  TUnknownSlots<iCheckCurrLine> Unknown;                                           // 0-2
  void* Slot3_15[13];                                                              // 3-15
  int32_t(ZQN_STDCALL* GetPayBindingCount)(iCheckCurrLine* self);                  // 16
  ZQN_INTF_RESULT_SLOT(iPayBinding, iCheckCurrLine, iGetPayBinding, int32_t Index);  // 17
};
static_assert(offsetof(iCheckCurrLineVtbl, GetPayBindingCount) == 16 * sizeof(void*), "slot 16");
static_assert(offsetof(iCheckCurrLineVtbl, iGetPayBinding) == 17 * sizeof(void*), "slot 17");

struct iCheckCurrLine : THostObject<iCheckCurrLine, iCheckCurrLineVtbl> {
  int32_t GetPayBindingCount() { return vtbl->GetPayBindingCount(this); }
  iPayBinding* iGetPayBinding(int32_t Index) {  // owned reference
#if ZQN_32BIT
    iPayBinding* r = nullptr;
    vtbl->iGetPayBinding(&r, this, Index);
    return r;
#else
    return vtbl->iGetPayBinding(this, Index);
#endif
  }
};

struct iPayBindingVtbl {
  TUnknownSlots<iPayBinding> Unknown;  // 0-2
  void* Slot3_12[10];                  // 3-12
};
struct iPayBinding : THostObject<iPayBinding, iPayBindingVtbl> {};

}  // namespace zqn
