// The tally of a replay and its exit status.
#include "cli/RunResult.h"

#include <iostream>

#include "common/Text.h"
#include "replay/Replay.h"
#include "standart/Format.h"

using zqn::Format;

namespace qx5host {

// Reduces the outcomes of a replay to counts, then picks the exit status from them. Tally leaves
// Ready, Received and Differs at their defaults, so ExitStatus sees in them whatever was set
// between the two calls. The checks in ExitStatus run in order of precedence and the first that
// returns decides: a timeout hides undelivered updates, and those hide differences.
TRunResult Tally(const std::vector<TOutcome>& outcomes) {
  TRunResult r;
  for (const TOutcome& o : outcomes) {
    r.Fed += o.State != TState::NotFed;
    const bool undelivered = o.State == TState::NotDelivered || o.State == TState::Dropped;
    r.Undelivered += undelivered;
    r.UndeliveredShown += undelivered && o.Shown;
    r.Shown += o.Shown;
    r.Unpaired += o.State == TState::Unpaired;
    r.Unreadable += o.Unreadable();
  }
  return r;
}

int ExitStatus(const TOptions& opt, const TSession& s, const TRunResult& r) {
  if (gInterrupted) return exInterrupted;
  if (!r.Ready) return exTimeout;
  // Unpaired updates of a burst do not fail the run by themselves: with 10 fed and 9 received the
  // status is exUndelivered, with 10 and 10 the later checks decide.
  if (r.Unpaired > 0 && opt.Burst) {
    std::cerr << Format("qx5host: %s not paired with a command for certain (no unique guid); replay without --burst "
                        "to see what became of each\n", Counted(r.Unpaired, "update"));
    if (r.Received < r.Fed) return exUndelivered;
  }
  if (r.Undelivered > 0) {
    std::cerr << (r.UndeliveredShown > 0 ? "qx5host: some updates were not delivered (marked above with the reason)\n"
                                         : Format("qx5host: %s not delivered, none of them shown by the filters; replay "
                                                  "without the filters to see why\n", Counted(r.Undelivered, "update")));
    return exUndelivered;
  }
  if (s.SomeUnread) return exUndelivered;
  if (r.Unreadable > 0) {
    std::cerr << Format("qx5host: %s came that this tool cannot read (said above)\n", Counted(r.Unreadable, "command"));
    return exUnreadable;
  }
  return r.Differs ? exDiffers : exOk;
}


}  // namespace qx5host
