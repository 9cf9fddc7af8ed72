// The library module's life in its host's process, in one place: what keeps the module
// mapped, what its unload gives back, and how the end of the process differs from an
// unload.
//
// Load: the system maps the module and runs the runtime's entry, which registers the
// module's unwind tables and runs the units' start-up steps.
//
// Use: on Windows each thread of the module holds a reference to it from before it starts
// until its last instruction (nativethread.h), so that the code stays mapped under it
// however early the host lets go of the module. An object's end that stops such threads on a host's thread
// parks a reference of the module's own first (ParkModuleReference): the last thread's
// reference would otherwise unmap the code under the object's end. The module's owner
// gives the parked references back (GiveBackParkedModuleReferences) at a moment when it
// holds the module itself.
//
// Unload (the last reference given back, no thread of the module left): the runtime runs
// the units' shut-down steps; then the module's entry gives back what the system lent the
// module's code for the process (its thread-local slots) and destroys the module's own
// heap with everything left in it (module/: compiled only into a module). Nothing of the
// module is left in the process, however many times it is loaded again.
//
// End of the process: every other thread is already gone when the module hears of it; a
// lock may still be held by a thread that no longer runs, a wait for a thread never ends,
// and another module may have been torn down. The module's entry notes the end first
// (NoteProcessEnding) and runs the steps registered for that moment; the units' shut-down
// steps that follow ask ProcessEnding() and leave out what is unsafe then, and nothing is
// given back: the process takes it all with it.
#pragma once

namespace zqn {
namespace platform {

// True once the process is ending (never on POSIX, where the module hears of no end).
bool ProcessEnding() noexcept;

// A step for the end of the process: it takes no lock, waits for nothing and calls nothing
// of another module. Registered at start-up; four at most, later ones are not kept.
using TProcessEndStep = void (*)();
void AtProcessEnd(TProcessEndStep step) noexcept;

// Marks the end and runs the steps, in the order they were registered (the module's entry).
void NoteProcessEnding() noexcept;

// A reference to the module, held until GiveBackParkedModuleReferences; nothing off Windows,
// where a thread holds no reference to its module.
void ParkModuleReference() noexcept;
void GiveBackParkedModuleReferences() noexcept;

// An end that goes on alone on the thread it stops (an object released on its own thread)
// needs the code mapped until that thread has ended. Windows: the thread's own reference
// covers it and goes with the thread, so the module can go once the end is done. POSIX: a
// thread cannot give back the mapping its own code runs in, so the module keeps one load
// reference for the rest of the process.
void KeepModuleForLoneEnd() noexcept;

}  // namespace platform
}  // namespace zqn
