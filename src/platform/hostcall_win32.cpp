// Windows i686: the library's exception frame around a call into the host (see hostcall.h).
//
// The frame is a registration record on the thread's chain at fs:[0], as every frame of
// the system's structured exceptions is: the toolchain unwinds C++ with its own tables and
// offers no __try for this target, and a vectored handler would see the host's exceptions
// before the host's own frames do, so it could not tell one the host handles itself from
// one that leaves the host's code. The record lives in CallGuarded's stack frame, below
// every frame of the caller's, as the chain requires. Its handler, on the search pass,
// takes any exception that reaches it: it keeps the exception's record, has the system
// unwind the host's frames above it (their finally blocks run), and resumes CallGuarded
// where it registered the frame, through the setjmp point taken there.
#include "platform/hostcall.h"

#include <cstring>

#include "platform/win32.h"

namespace zqn {
namespace platform {

namespace {

// The registration record: the two words the system reads, then what the handler needs.
struct TGuardFrame {
  TGuardFrame* Next;
  void* Handler;
  void* Resume[5];  // __builtin_setjmp's buffer
  TForeignException* What;
};

TGuardFrame* ChainHead() {
  TGuardFrame* f;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(f));
  return f;
}

void SetChainHead(TGuardFrame* f) { __asm__ __volatile__("movl %0, %%fs:0" : : "r"(f) : "memory"); }

constexpr DWORD kStackOverflow = 0xC00000FDu;  // EXCEPTION_STACK_OVERFLOW

// Exceptions the system raises to talk to a debugger: never ours to take.
bool DebuggerTalk(DWORD code) { return code == 0x406D1388u || code == 0x40010006u || code == 0x4001000Au; }

// The system's unwinding on this processor does not keep EBX, ESI and EDI: the frame is
// read back through a volatile slot of this function's own stack frame after it.
__attribute__((noinline, noreturn)) void UnwindAndResume(TGuardFrame* frame, EXCEPTION_RECORD* rec) {
  TGuardFrame* volatile f = frame;
  ::RtlUnwind(frame, nullptr, rec, nullptr);
  __builtin_longjmp(f->Resume, 1);
}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* rec, void* establisher, CONTEXT*, void*) {
  if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (DebuggerTalk(rec->ExceptionCode)) return ExceptionContinueSearch;
  TGuardFrame* f = static_cast<TGuardFrame*>(establisher);
  TForeignException* w = f->What;
  w->Code = rec->ExceptionCode;
  w->Flags = rec->ExceptionFlags;
  w->Address = rec->ExceptionAddress;
  w->ParameterCount = rec->NumberParameters > 15 ? 15 : rec->NumberParameters;
  for (uint32_t i = 0; i < w->ParameterCount; ++i) w->Parameters[i] = rec->ExceptionInformation[i];
  UnwindAndResume(f, rec);
}

// Puts the guard page back at the lowest committed page of this thread's stack, as the C
// run-time's _resetstkoflw does, with the two memory calls every Windows has (the
// run-time's own is not among the imports a till's Windows 7 is known to offer). The
// stack has been unwound above the overflow: the committed part reaches down to the page
// the overflow took, which becomes the guard again, at least a page below this frame.
void ResetStackGuard() {
  constexpr uintptr_t kPage = 4096;
  MEMORY_BASIC_INFORMATION m;
  volatile char here = 0;
  if (!::VirtualQuery(const_cast<char*>(&here), &m, sizeof m)) return;
  char* const base = static_cast<char*>(m.AllocationBase);
  char* const ownPage = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(&here) & ~(kPage - 1));
  char* p = base;
  while (p < ownPage) {
    if (!::VirtualQuery(p, &m, sizeof m)) return;
    if (m.State == MEM_COMMIT) break;
    p = static_cast<char*>(m.BaseAddress) + m.RegionSize;
  }
  if (p + kPage >= ownPage || (m.Protect & PAGE_GUARD)) return;
  DWORD old;
  ::VirtualProtect(p, kPage, PAGE_READWRITE | PAGE_GUARD, &old);
}

}  // namespace

__attribute__((noinline)) bool CallGuarded(void (*fn)(void*), void* arg, TForeignException* what) noexcept {
  TForeignException ignored;
  volatile TGuardFrame frame;
  frame.Handler = reinterpret_cast<void*>(&GuardHandler);
  frame.What = what ? what : &ignored;
  frame.Next = ChainHead();
  if (__builtin_setjmp(const_cast<void**>(frame.Resume)) == 0) {
    SetChainHead(const_cast<TGuardFrame*>(&frame));
    fn(arg);
    SetChainHead(frame.Next);
    return true;
  }
  // Back from the handler: the system left this frame at the head of the chain. The
  // host's code stopped anywhere: the x87 unit's stack and the direction flag start clean,
  // its control word stays what it was.
  SetChainHead(frame.Next);
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0\n\tfninit\n\tfldcw %0\n\tcld" : "=m"(cw) : : "memory");
  // A stack overflow used up the guard page below the stack: without it the next
  // overflow on this thread is an access violation past the stack's end, which ends the
  // process. The stack is unwound to here, so the page can be put back now, before
  // anything else runs on the thread.
  if (frame.What->Code == kStackOverflow) ResetStackGuard();
  return false;
}

void RaiseForeign(const TForeignException& e) noexcept {
  ULONG_PTR params[15];
  for (uint32_t i = 0; i < e.ParameterCount; ++i) params[i] = e.Parameters[i];
  ::RaiseException(e.Code, e.Flags & EXCEPTION_NONCONTINUABLE, e.ParameterCount, e.ParameterCount ? params : nullptr);
}

}  // namespace platform
}  // namespace zqn
