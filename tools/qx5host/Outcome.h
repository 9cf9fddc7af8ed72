// What became of one update in a replay: the report, the output folder, the comparison
// and the page are all made from these.
#pragma once

#include <string>
#include <vector>

#include "ErrorLog.h"
#include "TitleCommand.h"
#include "Updates.h"

namespace qx5host {

// Unpaired: with --burst, fed but not certainly paired with a command.
enum class TState { Delivered, Dropped, NotDelivered, Unpaired, NotFed };

struct TOutcome {
  const TUpdate* Update = nullptr;
  unsigned Seq = 0;
  TState State = TState::NotFed;
  std::vector<TTitleCommand> Commands;  // in arrival order; the first is the update's
  std::vector<TErrorLine> Errors;       // written to errors.log while it was in the plug-in
  std::string Reason;                   // why it was not delivered
  std::string OutStem;                  // base of its file names in the output folder

  const TTitleCommand* Command() const { return Commands.empty() ? nullptr : &Commands.front(); }
};

const char* StateWord(TState s);  // "yes", "dropped", "no", "unpaired", "not fed"

}  // namespace qx5host
