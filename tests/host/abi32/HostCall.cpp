/*
 * Makes calls with an exact register and stack layout and reports how the callee left the stack.
 * CallRegister and CallStdcall sort the arguments into a TFrame in push order, Run performs the
 * call from it, and Finish turns the recorded stack pointers into the result.
 */
#include "HostCall.h"

#include <cstddef>
#include <stdexcept>

namespace abi32 {

namespace {

// Everything the assembly reads or writes sits here, reached through ESI, because the stack
// pointer moves during the call and the callee preserves ESI.
struct TFrame {
  const void* fn;
  uint32_t eax, edx, ecx;
  uint32_t count;
  uint32_t stack[8];  // in push order
  uint32_t result;
  uint32_t saved, before, after;
};

// The stack is aligned to 16 bytes where the call is made, as the callee expects.
void Run(TFrame* f) {
  // Padding goes in before the pushes so that the stack is aligned after them: 3 arguments take 12
  // bytes, so 4 are added. Restoring the saved ESP afterwards keeps a callee that removes the
  // wrong amount from harming the caller.
  __asm__ volatile(
      "movl %%esp, %c[saved](%%esi)\n\t"
      "andl $-16, %%esp\n\t"
      "movl %c[count](%%esi), %%ecx\n\t"
      "leal 0(,%%ecx,4), %%edx\n\t"
      "negl %%edx\n\t"
      "andl $15, %%edx\n\t"
      "subl %%edx, %%esp\n\t"
      "movl %%esp, %c[before](%%esi)\n\t"
      "xorl %%edx, %%edx\n"
      "1:\n\t"
      "cmpl %%ecx, %%edx\n\t"
      "jae 2f\n\t"
      "pushl %c[stack](%%esi,%%edx,4)\n\t"
      "incl %%edx\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "movl %c[eax](%%esi), %%eax\n\t"
      "movl %c[edx](%%esi), %%edx\n\t"
      "movl %c[ecx](%%esi), %%ecx\n\t"
      "call *%c[fn](%%esi)\n\t"
      "movl %%eax, %c[result](%%esi)\n\t"
      "movl %%esp, %c[after](%%esi)\n\t"
      "movl %c[saved](%%esi), %%esp\n\t"
      :
      : "S"(f), [saved] "i"(offsetof(TFrame, saved)), [count] "i"(offsetof(TFrame, count)),
        [before] "i"(offsetof(TFrame, before)), [stack] "i"(offsetof(TFrame, stack)),
        [eax] "i"(offsetof(TFrame, eax)), [edx] "i"(offsetof(TFrame, edx)), [ecx] "i"(offsetof(TFrame, ecx)),
        [fn] "i"(offsetof(TFrame, fn)), [result] "i"(offsetof(TFrame, result)), [after] "i"(offsetof(TFrame, after))
      : "eax", "ecx", "edx", "memory", "cc");
}

THostCallResult Finish(TFrame& f) {
  Run(&f);
  THostCallResult r;
  r.eax = f.result;
  // "before" is taken ahead of the pushes, so a callee that removes all its arguments gives 0; one
  // that leaves 12 bytes gives 12.
  r.stackImbalance = static_cast<int32_t>(f.before - f.after);
  return r;
}

}  // namespace

THostCallResult CallRegister(const void* fn, std::initializer_list<uint32_t> args) {
  if (args.size() > 11) throw std::invalid_argument("too many arguments");
  TFrame f{};
  f.fn = fn;
  // The frame starts zeroed, so a register without an argument is passed as 0.
  uint32_t* regs[3] = {&f.eax, &f.edx, &f.ecx};
  size_t i = 0;
  for (uint32_t a : args) {
    if (i < 3) *regs[i] = a;
    else f.stack[f.count++] = a;  // left to right: the last one ends nearest the top
    ++i;
  }
  return Finish(f);
}

THostCallResult CallStdcall(const void* fn, std::initializer_list<uint32_t> args) {
  if (args.size() > 8) throw std::invalid_argument("too many arguments");
  TFrame f{};
  f.fn = fn;
  f.count = static_cast<uint32_t>(args.size());
  size_t i = args.size();
  for (uint32_t a : args) f.stack[--i] = a;  // right to left: the first one nearest the top
  return Finish(f);
}

}  // namespace abi32
