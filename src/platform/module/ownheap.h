// A heap of the module's own for the C allocation functions (Windows). Linked into a
// module, the file's malloc, calloc, realloc and free take the place of the C runtime's
// for every caller inside the module (our code, the C++ runtime, the XML engine, the ZIP
// library), so that the module's threads never hold the lock of a heap another module
// uses. When the process ends, other threads are killed wherever they are; one killed
// inside a shared heap leaves it locked or half changed, and the next module to free into
// it at its own detach spins there. A killed thread of ours can now leave only our heap so,
// and nothing of ours touches it once the process ends.
//
// Blocks of ours carry a mark before the caller's bytes. Memory the C runtime allocated
// for us (its own string duplicates, its stream buffers) has no mark: free and realloc
// pass it back to the runtime's own. The heap is made at the first allocation.
#pragma once

namespace zqn {
namespace platform {

// Destroys the heap with every block in it, at the module's unload once nothing of it
// runs any more (its last unit's shut-down step is done). Later frees do nothing.
void ReleaseOwnHeap() noexcept;

}  // namespace platform
}  // namespace zqn
