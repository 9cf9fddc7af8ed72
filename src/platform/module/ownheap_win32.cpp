// The module's own heap (see ownheap.h). Part of what only a module is made of (this
// folder's library): the plug-in module, and a test program standing in for a host with its
// own memory manager, link it, so that no other program of ours has its allocation
// functions replaced.
#include "platform/module/ownheap.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/modulelife.h"
#include "platform/win32.h"

namespace {

// The mark before each block of ours: a constant word, then the caller's address inverted,
// so that the header of a block of the runtime's heap cannot read as one. Eight bytes keep
// the caller's bytes on the heap's own eight-byte alignment.
constexpr uint32_t kMarkWord = 0x5A514E48u;
struct TMark {
  uint32_t Word;
  uint32_t Check;
};
static_assert(sizeof(TMark) == 8, "the mark keeps the heap's alignment");

uint32_t CheckOf(const void* user) { return ~static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user)); }

std::atomic<HANDLE> gHeap{nullptr};
std::atomic<bool> gReleased{false};

HANDLE Heap() {
  HANDLE h = gHeap.load(std::memory_order_acquire);
  if (h) return h;
  HANDLE made = ::HeapCreate(0, 0, 0);
  if (!made) return nullptr;
  if (gHeap.compare_exchange_strong(h, made, std::memory_order_acq_rel)) return made;
  ::HeapDestroy(made);  // another thread's came first
  return h;
}

void* Marked(void* block) {
  if (!block) {
    errno = ENOMEM;
    return nullptr;
  }
  TMark* mark = static_cast<TMark*>(block);
  void* user = mark + 1;
  mark->Word = kMarkWord;
  mark->Check = CheckOf(user);
  return user;
}

// The block of ours that user lies in, or null for memory of the runtime's.
TMark* MarkOf(void* user) {
  TMark* mark = static_cast<TMark*>(user) - 1;
  return mark->Word == kMarkWord && mark->Check == CheckOf(user) ? mark : nullptr;
}

// The runtime's own functions, for memory it allocated. Looked up at the first call, while
// the process lives: a lookup takes the loader's lock.
template <typename TFunction>
TFunction Runtime(std::atomic<TFunction>& slot, const char* name) {
  TFunction f = slot.load(std::memory_order_relaxed);
  if (!f) {
    f = reinterpret_cast<TFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"msvcrt.dll"), name)));
    slot.store(f, std::memory_order_relaxed);
  }
  return f;
}
std::atomic<void*(__cdecl*)(size_t)> gRuntimeMalloc{nullptr};
std::atomic<void*(__cdecl*)(void*, size_t)> gRuntimeRealloc{nullptr};
std::atomic<void(__cdecl*)(void*)> gRuntimeFree{nullptr};

// n bytes of the module's heap (zeroed with HEAP_ZERO_MEMORY); after the heap is gone (a
// step of the runtime's after the unload), the runtime's own.
void* Allocate(size_t n, DWORD flags) {
  if (gReleased.load(std::memory_order_relaxed)) {
    void* p = Runtime(gRuntimeMalloc, "malloc")(n);
    if (p && (flags & HEAP_ZERO_MEMORY)) std::memset(p, 0, n);
    return p;
  }
  if (n > SIZE_MAX - sizeof(TMark)) return Marked(nullptr);
  HANDLE h = Heap();
  return Marked(h ? ::HeapAlloc(h, flags, n + sizeof(TMark)) : nullptr);
}

}  // namespace

namespace zqn {
namespace platform {

void ReleaseOwnHeap() noexcept {
  gReleased.store(true);
  HANDLE h = gHeap.exchange(nullptr);
  if (h) ::HeapDestroy(h);
}

}  // namespace platform
}  // namespace zqn

extern "C" void* malloc(size_t n) { return Allocate(n, 0); }

extern "C" void* calloc(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) return Marked(nullptr);
  return Allocate(count * size, HEAP_ZERO_MEMORY);
}

// At the end of the process the runtime's pass over the units' shut-down steps, which runs
// after the module's entry and cannot be left out, frees the memory of the static objects
// while a killed thread may hold a heap's lock or have left it half changed: then nothing
// is given back, and the process takes the memory with it. After the release the heap's
// blocks are gone with it.
extern "C" void free(void* p) {
  if (!p || zqn::platform::ProcessEnding() || gReleased.load(std::memory_order_relaxed)) return;
  if (TMark* mark = MarkOf(p)) {
    mark->Word = 0;
    ::HeapFree(gHeap.load(std::memory_order_relaxed), 0, mark);
    return;
  }
  Runtime(gRuntimeFree, "free")(p);
}

extern "C" void* realloc(void* p, size_t n) {
  if (!p) return malloc(n);
  if (n == 0) {  // as the runtime's: the block is freed
    free(p);
    return nullptr;
  }
  TMark* mark = gReleased.load(std::memory_order_relaxed) ? nullptr : MarkOf(p);
  if (!mark) return Runtime(gRuntimeRealloc, "realloc")(p, n);
  if (n > SIZE_MAX - sizeof(TMark)) return Marked(nullptr);
  void* moved = ::HeapReAlloc(gHeap.load(std::memory_order_relaxed), 0, mark, n + sizeof(TMark));
  return Marked(moved);  // on failure the old block stays as it was
}
