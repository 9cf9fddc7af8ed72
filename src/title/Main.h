// The video title interface object: the host's customer-display updates arrive here on
// the host's threads and are queued for the sender thread; the object also sets up and
// tears down the title log and the sender thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/intfcom.h"
#include "title/SenderThread.h"
#include "title/TitleLog.h"

namespace zqn {

class TZQNVideoTitleInterface : public TCommonClientInterface {
 public:
  // The library version: CurrentDLLVersion, the initialisation line and the attribute
  // "title_dll_version" of every title document.
  static constexpr int32_t DLLVersion = 153;

  explicit TZQNVideoTitleInterface(int32_t aNumber);
  ~TZQNVideoTitleInterface() override;

  int32_t Initialize() override;
  void CustDispUpdate(int32_t Situation, const char16_t* xml);
  int32_t BeforeDestroy(TBoolean* ReadyToDestroy);

  // The edge of CustDispUpdate caught an exception: the update is lost. Logged the first
  // time for this object.
  void UpdateLost(const char* what);

 protected:
  IInterface* GetInterfaceRecord(const TGUID& iid) override;

 private:
  void Log(int32_t level, const std::string& text);
  // The teardown's last lines, once the sender thread has ended; the log goes after them
  // (its files write out what they hold).
  static void LastLines(TTitleLogThread* log);

  // Made by Initialize; the sender thread uses the log and InDestroy, so both outlive it.
  std::unique_ptr<TSenderThread> Sender;
  std::unique_ptr<TTitleLogThread> LogThread;
  std::atomic<bool> InDestroy{false};  // set once, by the destructor; read by the sender
  // The host's "#SYS#FullRestCode" and "#SYS#ThisServerIdent", read by Initialize and kept
  // for the life of the object; nothing in the library reads them again.
  int32_t RestCode = 0;
  int32_t ServerID = 0;
  std::atomic<bool> FUpdateLossLogged{false};

  struct TCommon2Record : TCommonSlots<iQX5CommonInterface2> {
    using TCommonSlots<iQX5CommonInterface2>::TCommonSlots;
    int32_t ZQN_STDCALL BeforeDestroy(TBoolean* ReadyToDestroy) override;
  };
  struct TCustDispRecord : TInterfaceRecord<iQX5CustDispInterface, tInterfaceCommon> {
    using TInterfaceRecord<iQX5CustDispInterface, tInterfaceCommon>::TInterfaceRecord;
    void ZQN_STDCALL CustDispUpdate(int32_t Situation, const char16_t* xml) override;
  };
  TCommon2Record FCommon2Intf;
  TCustDispRecord FCustDispIntf;
};

// The class object registered as InterfaceClass at start-up.
class TZQNVideoTitleInterfaceClass : public TInterfaceClassOf<TZQNVideoTitleInterface> {
 public:
  constexpr TZQNVideoTitleInterfaceClass() {}
  void FillDLLInfo(tDLLInfo* DLLInfo) const override;
  int32_t CurrentDLLVersion() const override { return TZQNVideoTitleInterface::DLLVersion; }
};

const tInterfaceClass* VideoTitleInterfaceClass();

}  // namespace zqn
