#include "AbiHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/qx5Intf.h"

using zqn::HResult;
using zqn::TGUID;

using abi32::TAbiExecutor;
using abi32::TAbiHost;

// The C functions behind the thunks; the thunks call them by these names. The assembler
// names are given so that they are the same where C symbols carry a leading underscore
// (32-bit COFF on Windows) and where they do not (ELF).
// PE has no symbol visibility: there the functions are simply not exported.
#ifdef _WIN32
#define ABI_CDECL extern "C" __attribute__((cdecl, used))
#else
#define ABI_CDECL extern "C" __attribute__((cdecl, visibility("hidden"), used))
#endif
// Only the assembly calls these by name, which the compiler cannot see; "used" keeps them from
// being dropped.
ABI_CDECL void AbiAllocateString(TAbiHost* self, void** var, int32_t len) __asm__("AbiAllocateString");
ABI_CDECL int32_t AbiStringLength(TAbiHost* self, const void* str) __asm__("AbiStringLength");
ABI_CDECL void AbiCallXMLString(TAbiExecutor* self, void* asker, const char* request, int32_t len, void** answer)
    __asm__("AbiCallXMLString");
ABI_CDECL [[noreturn]] void AbiUnexpectedSlot() __asm__("AbiUnexpectedSlot");

// Frees the variable's old string first, so a length of 0 serves to free it and leave null. A
// length of 5 gives five zero bytes for the plug-in to fill.
ABI_CDECL void AbiAllocateString(TAbiHost* self, void** var, int32_t len) {
  self->calls.push_back("AllocateString " + std::to_string(len));
  if (!var) return;
  if (*var) self->FreeString(*var);
  *var = len > 0 ? self->MakeString(std::string(static_cast<size_t>(len), '\0')) : nullptr;
}

// Null or an address the host did not hand out has length 0.
ABI_CDECL int32_t AbiStringLength(TAbiHost* self, const void* str) {
  self->calls.push_back("StringLength");
  auto i = self->strings.find(str);
  return i == self->strings.end() ? 0 : static_cast<int32_t>(i->second);
}

// Logs whether an asker was passed, the request's length in bytes and whether the answer variable
// came in as null; the plug-in is expected to pass it null.
ABI_CDECL void AbiCallXMLString(TAbiExecutor* self, void* asker, const char* request, int32_t len, void** answer) {
  TAbiHost* h = self->host;
  h->calls.push_back("CallQX5XMLRPCString " + std::string(asker ? "asker" : "nil") + "," + std::to_string(len) + "," +
                     (answer && !*answer ? "nil answer" : "answer?"));
  h->requests.emplace_back(request, len > 0 ? static_cast<size_t>(len) : 0);
  if (answer) *answer = h->MakeString(h->answer);
}

ABI_CDECL [[noreturn]] void AbiUnexpectedSlot() {
  std::fprintf(stderr, "the plug-in called a host operation this test host does not offer\n");
  std::abort();
}

// Entered with the register convention. At entry the stack is aligned as after a call
// from 16-byte aligned code; each thunk keeps that for the C function it calls.
__asm__(R"(
    .text
    .p2align 4
AbiAllocateStringThunk:          # EAX self, EDX var, ECX len; nothing on the stack
    pushl %ecx
    pushl %edx
    pushl %eax
    call AbiAllocateString
    addl $12, %esp
    ret

    .p2align 4
AbiStringLengthThunk:            # EAX self, EDX str
    subl $4, %esp
    pushl %edx
    pushl %eax
    call AbiStringLength
    addl $12, %esp
    ret

    .p2align 4
AbiCallXMLStringThunk:           # EAX self, EDX asker, ECX request; len, then answer nearest the top
    subl $8, %esp
    pushl 12(%esp)               # answer
    pushl 20(%esp)               # len
    pushl %ecx
    pushl %edx
    pushl %eax
    call AbiCallXMLString
    addl $28, %esp
    ret $8
)");

// Declared only so that their addresses can go into the tables. They do not follow the C
// convention, so C++ code must not call them directly.
extern "C" void AbiAllocateStringThunk() __asm__("AbiAllocateStringThunk");
extern "C" void AbiStringLengthThunk() __asm__("AbiStringLengthThunk");
// At entry the answer lies at 4(%esp) and len at 8(%esp). Reserving 8 bytes moves them to 12 and
// 16, and pushing the answer moves len to 20. The 8 bytes and five pushes make 28, which with the
// return address is 32, so the call is made aligned to 16.
extern "C" void AbiCallXMLStringThunk() __asm__("AbiCallXMLStringThunk");

namespace abi32 {
namespace {

HResult ZQN_STDCALL HostQueryInterface(TAbiHost* self, const TGUID* iid, void** obj) {
  self->calls.push_back("QueryInterface");
  if (*iid == zqn::IID_iQX5XMLRPCServer) {
    // The executor is part of the host, so handing it out counts as a reference to the host.
    ++self->refs;
    *obj = &self->executor;
    return zqn::S_OK_;
  }
  *obj = nullptr;
  return zqn::E_NOINTERFACE_;
}
int32_t ZQN_STDCALL HostAddRef(TAbiHost* self) { return ++self->refs; }
// Reaching 0 frees nothing: the test owns the host and reads the count afterwards.
int32_t ZQN_STDCALL HostRelease(TAbiHost* self) { return --self->refs; }
HResult ZQN_STDCALL ExecQueryInterface(TAbiExecutor* self, const TGUID*, void** obj) {
  *obj = nullptr;
  return zqn::E_NOINTERFACE_;
}
int32_t ZQN_STDCALL ExecAddRef(TAbiExecutor* self) { return ++self->host->refs; }
int32_t ZQN_STDCALL ExecRelease(TAbiExecutor* self) { return --self->host->refs; }

struct TTables {
  const void* host[24];
  const void* executor[5];
  TTables() {
    // Every slot first gets the function that aborts, so a call to one not set below stops at once
    // instead of jumping through a null pointer.
    for (const void*& s : host) s = reinterpret_cast<const void*>(&AbiUnexpectedSlot);
    for (const void*& s : executor) s = reinterpret_cast<const void*>(&AbiUnexpectedSlot);
    host[0] = reinterpret_cast<const void*>(&HostQueryInterface);
    host[1] = reinterpret_cast<const void*>(&HostAddRef);
    host[2] = reinterpret_cast<const void*>(&HostRelease);
    // These slots are entered with the register convention and so need thunks; slots 0 to 2 are
    // stdcall, which the compiler handles itself.
    host[21] = reinterpret_cast<const void*>(&AbiAllocateStringThunk);
    host[22] = reinterpret_cast<const void*>(&AbiStringLengthThunk);
    executor[0] = reinterpret_cast<const void*>(&ExecQueryInterface);
    executor[1] = reinterpret_cast<const void*>(&ExecAddRef);
    executor[2] = reinterpret_cast<const void*>(&ExecRelease);
    executor[3] = reinterpret_cast<const void*>(&AbiCallXMLStringThunk);
  }
};
const TTables kTables;

}  // namespace

// The executor points back to this very host, which is why a host cannot be copied.
TAbiHost::TAbiHost() : vtbl(kTables.host), executor{kTables.executor, this} {}

void* TAbiHost::MakeString(const std::string& bytes) {
  // A host string is any address the host keeps; a fresh copy gives each its own.
  char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  std::memcpy(p, bytes.data(), bytes.size());
  // The closing zero is not part of the recorded length.
  p[bytes.size()] = 0;
  strings[p] = bytes.size();
  return p;
}

void TAbiHost::FreeString(void*& str) {
  // Only an address still in the map is freed, so null or a string freed before does no harm; the
  // caller's variable becomes null either way.
  if (strings.erase(str)) std::free(str);
  str = nullptr;
}

std::string TAbiHost::Value(const void* str) const {
  auto i = strings.find(str);
  // Built from the recorded length, so zero bytes inside the string are kept.
  return i == strings.end() ? std::string() : std::string(static_cast<const char*>(str), i->second);
}

}  // namespace abi32
