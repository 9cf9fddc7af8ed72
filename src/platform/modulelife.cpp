// The module's life (see modulelife.h): the end of the process and its steps.
#include "platform/modulelife.h"

#include <atomic>

namespace zqn {
namespace platform {

namespace {
// Constant-initialised, so that registration works from any unit's start-up.
std::atomic<bool> gEnding{false};
TProcessEndStep gSteps[4] = {};
std::atomic<int> gStepCount{0};
}  // namespace

bool ProcessEnding() noexcept { return gEnding.load(); }

void AtProcessEnd(TProcessEndStep step) noexcept {
  int n = gStepCount.load();
  if (n >= static_cast<int>(sizeof gSteps / sizeof gSteps[0])) return;
  gSteps[n] = step;
  gStepCount.store(n + 1);
}

void NoteProcessEnding() noexcept {
  gEnding.store(true);
  for (int i = 0, n = gStepCount.load(); i < n; ++i) gSteps[i]();
}

}  // namespace platform
}  // namespace zqn
