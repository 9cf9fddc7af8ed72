// What a replay came to, and the one place that turns it into the exit status.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/Options.h"
#include "replay/Outcome.h"
#include "updates/Session.h"

namespace qx5host {

enum TExitCode {
  exOk = 0,
  exUsage = 2,
  exPlugin = 3,
  exTimeout = 4,
  exUndelivered = 5,
  exDiffers = 6,
  exUnreadable = 7,
  exInterrupted = 130
};


// What the run came to, for the totals and the exit status.
struct TRunResult {
  bool Ready = true;
  size_t Fed = 0, Undelivered = 0, UndeliveredShown = 0, Unpaired = 0, Unreadable = 0, Received = 0, Shown = 0;
  bool Differs = false;
};

TRunResult Tally(const std::vector<TOutcome>& outcomes);

// The exit status, with the line on standard error that says why when it is not 0.
int ExitStatus(const TOptions& opt, const TSession& s, const TRunResult& r);

}  // namespace qx5host
