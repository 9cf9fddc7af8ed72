// The plug-in frame: the class of the interface objects, the registry of live objects,
// the host callback cb, the common interface object with its neutral defaults and its
// access to the host, the version checks behind the entry points, and ExecuteXML.
// Bodies: intfcom.cpp (library level), InterfaceCommon.cpp (the objects), HostAccess.cpp
// (their access to the host), ExecuteXML.cpp; the edge of every call from the host is Edge.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/Edge.h"
#include "host/RegDLLc.h"
#include "host/qx5Intf.h"
#include "platform/com.h"
#include "platform/platform.h"
#include "standart/stdtypes.h"

namespace zqn {

class tInterfaceCommon;

// A value outside the range of its destination (FillDLLInfo's DLLVersion).
class ERangeError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERangeError"; }
};

// An object asked for an interface it does not answer to.
class EIntfCastError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EIntfCastError"; }
};

// Host reference collections the frame knows by number.
constexpr int32_t RefNumServers = 94;
constexpr int32_t RefNumRestaurants = 137;

// ---- The class of the interface objects ----------------------------------------------
// The class-level operations the entry points ask before any object exists, and the
// virtual constructor. A descendant class overrides them; its class object is a static
// object with a constexpr constructor, so it exists before any dynamic initialisation.
class tInterfaceClass {
 public:
  constexpr tInterfaceClass() {}

  // DLLtype := 3, DLLVersion := InterfaceClass's CurrentDLLVersion (ERangeError above 65535).
  virtual void FillDLLInfo(tDLLInfo* DLLInfo) const;
  virtual int32_t CurrentProtocolVersion() const { return CurrentInterfaceProtocolVersion; }
  virtual int32_t CurrentDLLVersion() const { return 1; }
  // The lowest host middle-server version this class accepts; empty: no check.
  virtual std::string MinMidServVersion() const { return std::string(); }
  // A new object of this class for the host's interface number; it registers itself.
  virtual tInterfaceCommon* Create(int32_t aNumber) const;

 protected:
  ~tInterfaceClass() = default;
};

// A class object for a descendant T of tInterfaceCommon whose constructor takes the number.
template <class T, class Base = tInterfaceClass>
class TInterfaceClassOf : public Base {
 public:
  constexpr TInterfaceClassOf() {}
  tInterfaceCommon* Create(int32_t aNumber) const override { return new T(aNumber); }
};

// The class object of tInterfaceCommon itself.
const tInterfaceClass* CommonInterfaceClass();

// The class the entry points ask and instantiate. It holds tInterfaceCommon's class until
// the title pipeline sets its own during start-up; constant-initialised.
extern const tInterfaceClass* InterfaceClass;

// ---- The host callback ----------------------------------------------------------------
// A counted reference to the host callback, so that a caller on any thread keeps it alive
// for its call; nil before the first interface request and after DONEDLL. The caller counts
// itself as a reader while it takes the reference.
TIntf<iQX5InterfaceCallBack> cb();
// Replaces the callback (nil empties it); the old one is released once no reader is left
// between reading it and holding its own reference.
void SetCallBack(iQX5InterfaceCallBack* CallBack);

// ---- The registry of live interface objects -------------------------------------------
// A slot holds an object or nil; the registry holds no reference. It never shrinks.
std::vector<tInterfaceCommon*>& AllInterfaces();
// Puts obj into the first nil slot, lengthening the registry by 4 slots when there is none.
void RegisterInterface(tInterfaceCommon* obj);
// Puts nil into every slot that holds obj; nothing once the registry is gone at unload.
// Registering, unregistering and counting are ordered with the registry's end at the unload
// or the exit (an object may end on its own thread then).
void UnregisterInterface(tInterfaceCommon* obj);
int LiveInterfaceCount();

// Receipt walk callbacks.
using tEnumCheckItemCallbackEx = std::function<void(void* Obj, void* Param, void* Session)>;
using tEnumPayBindingCallback = std::function<void(iPayBinding* PayBinding, iCheckCurrLine* CurrLine, void* Param)>;

// ---- The common interface object -------------------------------------------------------
class tInterfaceCommon {
 public:
  explicit tInterfaceCommon(int32_t aNumber);
  virtual ~tInterfaceCommon();
  tInterfaceCommon(const tInterfaceCommon&) = delete;
  tInterfaceCommon& operator=(const tInterfaceCommon&) = delete;

  const int32_t Number;
  // Parameters of the last error's message; the base never sets them.
  std::u16string LastErrorParams[5];

  // -- Overridable operations (defaults of the base) --
  virtual int32_t Initialize() { return ierNoError; }
  virtual void GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen);
  virtual uint32_t TimerPeriod() { return 0; }
  virtual void TimerProc() {}
  virtual int32_t GetCardEventInfo(int32_t CashID, void* CardID, tInterfaceEventInfo* EventInfo) { return ierNotImplemented; }
  virtual int32_t GetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void** AddInfo) { return ierNotImplemented; }
  virtual int32_t SetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void* AddInfo) { return ierOk; }
  virtual int32_t OnDoOperation(tInterfaceOpInfo* OpInfo, TBoolean* Allow) { return ierOk; }
  virtual int32_t CheckTransaction(tInterfaceCheckInfo* CheckInfo) { return ierNotImplemented; }
  virtual int32_t OnPrintDocument(tInterfacePrintInfo* PrintInfo) { return ierNotImplemented; }
  virtual std::string About() { return std::string(); }     // UTF-8
  virtual std::string LinkInfo() { return std::string(); }  // UTF-8
  // The class of this object, for the class-level answers of GetInterfaceInfo.
  virtual const tInterfaceClass* ClassRef() const { return InterfaceClass; }

  // -- Fixed bodies --
  void GetLastErrorParams(tErrorParams* ErrorParams);
  void OnError(tInterfaceOnErrorInfo* ErrorInfo) {}
  void GetInterfaceInfo(int32_t param, pHostString Info);
  int32_t SetInterfaceInfo(int32_t param, void* Info) { return ierNotImplemented; }
  int32_t CloseCashShift(tInterfaceCashShiftInfo* CashShiftInfo) { return ierNotImplemented; }
  int32_t CloseCommonShift(tInterfaceCommonShiftInfo* CommonShiftInfo) { return ierNotImplemented; }
  int32_t PayTransaction(tInterfacePayTransaction* PayTransInfo) { return ierNotImplemented; }
  void OnSaveObject(void* Obj) {}

  // -- Reference counting and interfaces --
  // Answers with the record of iid (an owned reference) or E_NOINTERFACE_.
  HResult QueryInterface(const TGUID* iid, void** obj);
  int32_t _AddRef();
  int32_t _Release();  // destroys the object at 0
  int32_t RefCount() const { return FRefCount.load(); }
  // An owned reference to the interface iid; EIntfCastError when the class has none.
  template <class I>
  TIntf<I> As(const TGUID& iid) {
    void* p = nullptr;
    if (QueryInterface(&iid, &p) != S_OK_)
      throw EIntfCastError("Interface not supported: the interface object does not answer the interface asked for; "
                           "ask it only for an interface its class declares");
    return TIntf<I>::Adopt(static_cast<I*>(p));
  }
  // The object's own iQX5CommonInterface: the asker it names to the host.
  iQX5CommonInterface* Asker() { return &FCommonIntf; }

  // -- Access to the host (each takes its own reference to cb for the call) --
  static int32_t GetIntSysParameter(int32_t CashID, const AnsiString& ParamName, int32_t DefValue);
  static AnsiString GetStrSysParameter(int32_t CashID, const AnsiString& ParamName, const AnsiString& DefValue);
  int32_t GetIntOwnParameter(int32_t ParamNo, int32_t DefValue);
  AnsiString GetStrOwnParameter(int32_t ParamNo, const AnsiString& DefValue);

  // Resolves a dotted path: PropName keeps the last name (or the rest of the path when an
  // object on the way was nil).
  void* FindObjectForProp(void* Obj, AnsiString& PropName);
  int32_t GetIntProperty(void* Obj, const AnsiString& PropName, int32_t defvalue);
  int32_t GetIntProperty(IReferentItem* R, const AnsiString& PropName, int32_t defvalue);
  int64_t GetInt64Property(void* Obj, const AnsiString& PropName, int64_t defvalue);
  void* GetObjProperty(void* Obj, const AnsiString& PropName, void* defvalue);
  AnsiString GetStringProperty(void* Obj, const AnsiString& PropName, const AnsiString& defvalue);
  AnsiString GetStringAttribute(void* Obj, const AnsiString& PropName, const AnsiString& defvalue);
  // An owned reference in *Intf, or false.
  TBoolean GetObjInterface(void* Obj, const TGUID& IID, void** Intf);

  TIntf<IReferentItem> FindReferentItem(int32_t RefNum, int32_t Id);
  TIntf<IReferentItem> FindReferentItemByCode(int32_t RefNum, int32_t Code);
  static AnsiString RefItemName(IReferentItem* Item);
  static AnsiString RefItemAltName(IReferentItem* Item);
  static int32_t RefItemCode(IReferentItem* Item);
  // EIntfCastError when the parent item is not a classifier item.
  TIntf<IClassifierItem> RefItemMainParent(IReferentItem* Item, int32_t ParentColID);
  TIntf<IReferentItem> ThisServerItem();
  TIntf<IClassifierItem> ThisRestaurantItem();
  // The classification itself or one of its direct children that holds MenuItem.
  static TIntf<IClassifierItem> FindCategoryFor(IClassifierItem* Classification, IReferentItem* MenuItem);

  void EnumCheckItems(void* Sessions, int32_t CheckItemRefColNum, const tEnumCheckItemCallbackEx& Callback, void* Param);
  static void EnumPayBindings(iPrintCheckItem* PrintCheck, const tEnumPayBindingCallback& Callback, void* Param);

  std::string GetHostString(THostStringVar str);  // UTF-8
  void SetHostString(pHostString str, const std::string& s);  // s UTF-8
  void SetHostStringFromAnsiString(pHostString str, const AnsiString& s);

  // The message of an error code: the object's format filled with LastErrorParams, or
  // the default English text. EFormatError for a format the parameters cannot fill.
  std::string LastInterfaceErrorText(int32_t err);

 protected:
  // The interface record the object answers for iid (no reference taken), or nil.
  // A descendant that declares further interfaces answers them first, then asks its base.
  virtual IInterface* GetInterfaceRecord(const TGUID& iid);

  // An interface record: the table the host calls, with the way back to its object.
  template <class I, class Owner>
  struct TInterfaceRecord : I {
    explicit TInterfaceRecord(Owner* o) : FOwner(o) {}
    HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) override {
      return CatchAtEdge<HResult>(E_NOINTERFACE_, [&] { return FOwner->tInterfaceCommon::QueryInterface(iid, obj); });
    }
    int32_t ZQN_STDCALL _AddRef() override {
      return CatchAtEdge<int32_t>(0, [&] { return FOwner->tInterfaceCommon::_AddRef(); });
    }
    // The last release runs the destructor, with all the work of tearing the object down.
    int32_t ZQN_STDCALL _Release() override {
      return CatchAtEdge<int32_t>(0, [&] { return FOwner->tInterfaceCommon::_Release(); });
    }
    Owner* FOwner;
  };

  // Slots 3 to 13 of iQX5CommonInterface for any interface I that derives from it.
  template <class I>
  struct TCommonSlots : TInterfaceRecord<I, tInterfaceCommon> {
    using TInterfaceRecord<I, tInterfaceCommon>::TInterfaceRecord;
    using TInterfaceRecord<I, tInterfaceCommon>::FOwner;
    void ZQN_STDCALL GetErrorMessageFormat(int32_t err, char16_t* Buffer, int32_t MaxLen) override {
      CatchAtEdgeVoid([&] { FOwner->GetErrorMessageFormat(err, Buffer, MaxLen); });
    }
    void ZQN_STDCALL GetLastErrorParams(tErrorParams* ErrorParams) override {
      CatchAtEdgeVoid([&] { FOwner->GetLastErrorParams(ErrorParams); });
    }
    uint32_t ZQN_STDCALL TimerPeriod() override { return CatchAtEdge<uint32_t>(0, [&] { return FOwner->TimerPeriod(); }); }
    void ZQN_STDCALL TimerProc() override { CatchAtEdgeVoid([&] { FOwner->TimerProc(); }); }
    int32_t ZQN_STDCALL GetCardEventInfo(int32_t CashID, void* CardID, tInterfaceEventInfo* EventInfo) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return FOwner->GetCardEventInfo(CashID, CardID, EventInfo); });
    }
    int32_t ZQN_STDCALL GetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void** AddInfo) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return FOwner->GetCardAddInfo(CashID, InfoType, CardID, AddInfo); });
    }
    int32_t ZQN_STDCALL SetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void* AddInfo) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return FOwner->SetCardAddInfo(CashID, InfoType, CardID, AddInfo); });
    }
    int32_t ZQN_STDCALL OnDoOperation(tInterfaceOpInfo* OpInfo, TBoolean* Allow) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return FOwner->OnDoOperation(OpInfo, Allow); });
    }
    void ZQN_STDCALL OnError(tInterfaceOnErrorInfo* ErrorInfo) override {
      CatchAtEdgeVoid([&] { FOwner->OnError(ErrorInfo); });
    }
    void ZQN_STDCALL GetInterfaceInfo(int32_t param, pHostString Info) override {
      CatchAtEdgeVoid([&] { FOwner->GetInterfaceInfo(param, Info); });
    }
    int32_t ZQN_STDCALL SetInterfaceInfo(int32_t param, void* Info) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return FOwner->SetInterfaceInfo(param, Info); });
    }
  };

 private:
  friend class tInterfaceClass;
  std::atomic<int32_t> FRefCount{0};
  TCommonSlots<iQX5CommonInterface> FCommonIntf;
  const char16_t* FErrorParamPtrs[5];
};

// ---- The client object -----------------------------------------------------------------
class TCommonClientInterface : public tInterfaceCommon {
 public:
  explicit TCommonClientInterface(int32_t aNumber);

  virtual int32_t GetCardIDFromInput(uint8_t InpDevType, uint16_t DeviceID, void* InpInfo, void** CardID) { return ierNotImplemented; }
  virtual int32_t CheckAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo, TBoolean* Allow, void** Error) { return ierNotImplemented; }
  virtual int32_t ConfirmAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo) { return ierNotImplemented; }

 protected:
  IInterface* GetInterfaceRecord(const TGUID& iid) override;

  struct TClientRecord : TCommonSlots<iQX5ClientInterface> {
    using TCommonSlots<iQX5ClientInterface>::TCommonSlots;
    TCommonClientInterface* Client() { return static_cast<TCommonClientInterface*>(FOwner); }
    int32_t ZQN_STDCALL GetCardIDFromInput(uint8_t InpDevType, uint16_t DeviceID, void* InpInfo, void** CardID) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return Client()->GetCardIDFromInput(InpDevType, DeviceID, InpInfo, CardID); });
    }
    int32_t ZQN_STDCALL CheckAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo, TBoolean* Allow, void** Error) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return Client()->CheckAddDeleteObject(AddDeleteInfo, Allow, Error); });
    }
    int32_t ZQN_STDCALL ConfirmAddDeleteObject(tInterfaceAddDeleteInfo* AddDeleteInfo) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return Client()->ConfirmAddDeleteObject(AddDeleteInfo); });
    }
    int32_t ZQN_STDCALL CloseCashShift(tInterfaceCashShiftInfo* CashShiftInfo) override {
      return CatchAtEdge<int32_t>(ierException, [&] { return Client()->CloseCashShift(CashShiftInfo); });
    }
  };

 private:
  TClientRecord FClientIntf;
};

// ---- Library-level operations ----------------------------------------------------------
// The bytes of a host string decoded as UTF-8 (empty for nil or length 0).
std::string GetHostString(iQX5InterfaceCallBack* CallBacks, THostStringVar str);

// Wraps Cmd into the host's query envelope and has the host's XML executor run it; the
// host's answer (UTF-8), or empty when there is no callback or no executor. Executed, when
// given, tells whether an executor was there to take the command. ExecuteXMLCommand
// (ExecuteXML.h) tells a command not delivered from one carried out.
std::string ExecuteXML(const std::string& Cmd, bool* Executed = nullptr);

// Dotted-version comparison: negative when a is lower, 0 when equal, positive when higher.
int32_t CompareVersions(const std::string& a, const std::string& b);
// The first part of s (trimmed when a dot follows it); s keeps the rest.
std::u16string ExtractFirst(std::u16string& s);
int32_t CompareSimpleVer(const std::u16string& x, const std::u16string& y);

// The version check of the interface entry points: stores CallBack in cb, negotiates the
// protocol version and checks the host's versions. 0 or an ier code.
int32_t Init(iQX5InterfaceCallBack* CallBack, int32_t* ProtocolVersion, const std::string& MinMidServVersion,
             int32_t MinCheckDBVersion);

// The bodies of the six exports (each catches at its edge).
TBoolean FrameInitDLL(int32_t TypeNeeded, tDLLInfo* DLLInfo, int32_t* error) noexcept;
void FrameDoneDLL() noexcept;
// True once DONEDLL found objects alive and kept the library loaded for them for good.
bool ModuleKeptByDoneDll() noexcept;
int32_t FrameGetClientInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ClientInterface** Intf);
int32_t FrameGetServerInterface(int32_t* Version, iQX5InterfaceCallBack* CallBacks, int32_t Number,
                                iQX5ServerInterface** Intf);
void FrameClientEvents(int32_t Number, tInterfaceEvents* Events) noexcept;
void FrameServerEvents(int32_t Number, tInterfaceEvents* Events) noexcept;

}  // namespace zqn
