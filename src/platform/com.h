// Component-model layer: GUIDs, the reference-counted base interface and the
// calling-convention macros every operation that crosses a module boundary carries.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__i386__) || defined(_M_IX86)
#define ZQN_STDCALL __attribute__((stdcall))
// The host's register convention: EAX, EDX, ECX, then the stack. GCC pushes stack
// arguments right to left where the host pushes them left to right, so an operation
// with more than three arguments declares its stack arguments in reverse order.
#define ZQN_REGISTER __attribute__((regparm(3), stdcall))
#define ZQN_32BIT 1
#else
#define ZQN_STDCALL
#define ZQN_REGISTER
#define ZQN_32BIT 0
#endif

namespace zqn {

// The 16-byte GUID in the Windows layout.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};
static_assert(sizeof(TGUID) == 16, "GUID is 16 bytes");

inline bool operator==(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }
inline bool operator!=(const TGUID& a, const TGUID& b) { return !(a == b); }

using HResult = int32_t;
constexpr HResult S_OK_ = 0;
constexpr HResult E_NOINTERFACE_ = static_cast<HResult>(0x80004002u);

// The base of every interface: slots 0 to 2.
struct IInterface {
  virtual HResult ZQN_STDCALL QueryInterface(const TGUID* iid, void** obj) = 0;
  virtual int32_t ZQN_STDCALL _AddRef() = 0;
  virtual int32_t ZQN_STDCALL _Release() = 0;
};

constexpr TGUID IID_IInterface = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// How TIntf counts references on an interface: directly, unless the interface's own header
// says otherwise (the host's interfaces count through a call out to the host).
template <class T>
struct TIntfCalls {
  static void AddRef(T* p) { p->_AddRef(); }
  static void Release(T* p) noexcept { p->_Release(); }
};

// An owning interface reference: adds a reference on copy, releases on reset.
template <class T>
class TIntf {
 public:
  TIntf() = default;
  TIntf(std::nullptr_t) {}
  // Takes a reference of its own to p.
  explicit TIntf(T* p) : p_(p) { if (p_) TIntfCalls<T>::AddRef(p_); }
  TIntf(const TIntf& o) : p_(o.p_) { if (p_) TIntfCalls<T>::AddRef(p_); }
  TIntf(TIntf&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~TIntf() { reset(); }
  TIntf& operator=(const TIntf& o) { TIntf(o).swap(*this); return *this; }
  TIntf& operator=(TIntf&& o) noexcept { TIntf(std::move(o)).swap(*this); return *this; }
  TIntf& operator=(std::nullptr_t) { reset(); return *this; }
  // Adopts a reference that the caller already owns.
  static TIntf Adopt(T* p) { TIntf r; r.p_ = p; return r; }
  T* Detach() { T* p = p_; p_ = nullptr; return p; }
  void reset() { if (p_) { T* p = p_; p_ = nullptr; TIntfCalls<T>::Release(p); } }
  void swap(TIntf& o) noexcept { std::swap(p_, o.p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Address of the raw slot, for out parameters (releases what is held first).
  T** put() { reset(); return &p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace zqn
