// The outcomes of a replay.
#include "replay/Outcome.h"

#include <map>

#include "standart/Format.h"

namespace qx5host {

// Turns a list of updates into the records a replay fills in, and gives each state its word for
// display. The records point into the caller's vector, which must outlive them and not reallocate
// meanwhile.
std::vector<TOutcome> NewOutcomes(const std::vector<TUpdate>& updates) {
  std::vector<TOutcome> outcomes(updates.size());
  std::map<std::string, int> stems;
  for (size_t i = 0; i < updates.size(); ++i) {
    outcomes[i].Update = &updates[i];
    outcomes[i].Seq = static_cast<unsigned>(i + 1);
    outcomes[i].OutStem = updates[i].Stem;
    // Stems a, b, a come out as a, b, a_3: the suffix is the update's own number, not a count of
    // repeats.
    if (stems[updates[i].Stem]++ > 0) outcomes[i].OutStem += zqn::Format("_%u", outcomes[i].Seq);
  }
  return outcomes;
}

const char* StateWord(TState s) {
  switch (s) {
    case TState::Delivered: return "yes";
    case TState::Dropped: return "dropped";
    case TState::NotDelivered: return "no";
    case TState::Unpaired: return "unpaired";
    case TState::NotFed: break;
  }
  return "not fed";
}

}  // namespace qx5host
