// The end of the process with the library still loaded. When the process ends (the host
// calls ExitProcess, or returns from its main) every other thread is already gone as the
// library hears of it: a lock may still be held by a thread that no longer runs, a wait for
// a thread never ends, and another module may have been torn down. The library module
// notes it here (Windows: its detach at process exit) before the units' shut-down steps
// run, so that they can leave out what is unsafe then, and runs the steps registered for
// that moment.
#pragma once

namespace zqn {
namespace platform {

bool ProcessEnding() noexcept;

// A step for the end of the process: it takes no lock, waits for nothing and calls nothing
// of another module. Registered at start-up; a few at most.
using TProcessEndStep = void (*)();
void AtProcessEnd(TProcessEndStep step) noexcept;

// Marks the end and runs the steps, in the order they were registered.
void NoteProcessEnding() noexcept;

}  // namespace platform
}  // namespace zqn
