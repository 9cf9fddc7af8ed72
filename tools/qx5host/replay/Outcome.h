// What became of one update in a replay: the report, the output folder, the comparison
// and the page are all made from these.
#pragma once

#include <string>
#include <vector>

#include "updates/ErrorLog.h"
#include "replay/TitleCommand.h"
#include "updates/Updates.h"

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
  std::vector<std::string> TitleLogLines;  // the plug-in's own title-log lines meanwhile, "FILE:N: text"
  std::string OutStem;                  // base of its file names in the output folder
  std::string Note;                     // what a reader should know of the line, "" mostly
  bool Shown = true;                    // false when the filters leave it out of the report
  // With --compare: whether its documents differ from the earlier ones, and how.
  bool Differs = false;
  std::vector<std::string> Differences;

  const TTitleCommand* Command() const { return Commands.empty() ? nullptr : &Commands.front(); }
  // A command came that the tool cannot read (not XML, not a transport command).
  bool Unreadable() const { return Command() && !Command()->Problem.empty(); }
};

const char* StateWord(TState s);  // "yes", "dropped", "no", "unpaired", "not fed"

// One outcome per update, not fed yet, numbered from 1, each with the base of its
// output file names (the update's stem, with "_<number>" when an earlier one has it).
std::vector<TOutcome> NewOutcomes(const std::vector<TUpdate>& updates);

}  // namespace qx5host
