// Feeding the updates to the plug-in and taking what comes back: one update at a time, so
// that every command and error belongs to the update that was queued when it came, or all
// at once (--burst), pairing a command with an update only where its guid makes that
// certain. Each update's line is printed as soon as its outcome is known.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "updates/ErrorLog.h"
#include "cli/Options.h"
#include "replay/Outcome.h"
#include "replay/PluginSession.h"
#include "replay/ReplayCallBack.h"

namespace qx5host {

// The note of a new order fed with no update before it.
extern const char kNoPrevious[];

// Set by the Ctrl-C handler: the replay stops feeding and keeps what was done.
extern volatile std::sig_atomic_t gInterrupted;

class TReplay {
 public:
  // `errors` may be nullptr when no error log is known, `titleLog` when the plug-in
  // writes none.
  TReplay(const TOptions& opt, TPluginSession* plugin, TReplayCallBack* callBack, TErrorLogReader* errors,
          TTextTail* titleLog)
      : opt_(opt), plugin_(plugin), callBack_(callBack), errors_(errors), titleLog_(titleLog) {}

  // Feeds the updates one at a time; returns false when a wait ran out.
  bool OneByOne(std::vector<TOutcome>* outcomes);
  // Feeds them all at once and pairs the commands afterwards where that is certain.
  bool Burst(std::vector<TOutcome>* outcomes);

  size_t CommandsReceived() const { return received_; }
  const std::vector<TErrorLine>& AllErrors() const { return allErrors_; }

 private:
  std::vector<TTitleCommand> CommandsSince(size_t* seen);
  std::vector<TErrorLine> NewErrors();
  void NewTitleLogLines(TOutcome* o);
  // The outcome is known: its errors' line numbers as a reader finds them, whether the
  // filters show it, and its report.
  void Settle(TOutcome* o, int insertedLines);
  void Print(const TOutcome& o);
  void PrintErrors(const std::vector<TErrorLine>& errors);
  void PrintNotes(const TOutcome& o);
  void SetWidth(size_t updates);

  const TOptions& opt_;
  TPluginSession* plugin_;
  TReplayCallBack* callBack_;
  TErrorLogReader* errors_;
  TTextTail* titleLog_;
  size_t received_ = 0;
  size_t width_ = 3;            // of the update numbers' column
  std::string indent_ = std::string(10, ' ');  // of the lines below an update's
  std::vector<TErrorLine> allErrors_;
};

}  // namespace qx5host
