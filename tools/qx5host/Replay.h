// Feeding the updates to the plug-in and taking what comes back: one update at a time, so
// that every command and error belongs to the update that was queued when it came, or all
// at once (--burst), pairing a command with an update only where its guid makes that
// certain. Each update's line is printed as soon as its outcome is known.
#pragma once

#include <csignal>
#include <vector>

#include "ErrorLog.h"
#include "Options.h"
#include "Outcome.h"
#include "PluginSession.h"
#include "ReplayCallBack.h"

namespace qx5host {

// Set by the Ctrl-C handler: the replay stops feeding and keeps what was done.
extern volatile std::sig_atomic_t gInterrupted;

// Lines of a text, counting a last line without a line break.
int LineCount(const std::string& text);

class TReplay {
 public:
  // `errors` may be nullptr when no error log is known.
  TReplay(const TOptions& opt, TPluginSession* plugin, TReplayCallBack* callBack, TErrorLogReader* errors)
      : opt_(opt), plugin_(plugin), callBack_(callBack), errors_(errors) {}

  // Feeds the updates one at a time; returns false when a wait ran out.
  bool OneByOne(std::vector<TOutcome>* outcomes);
  // Feeds them all at once and pairs the commands afterwards where that is certain.
  bool Burst(std::vector<TOutcome>* outcomes);

  size_t CommandsReceived() const { return received_; }
  const std::vector<TErrorLine>& AllErrors() const { return allErrors_; }

 private:
  std::vector<TTitleCommand> CommandsSince(size_t* seen);
  std::vector<TErrorLine> NewErrors();
  void Print(const TOutcome& o);
  void PrintErrors(const std::vector<TErrorLine>& errors, const TUpdate* update, int insertedLines);

  const TOptions& opt_;
  TPluginSession* plugin_;
  TReplayCallBack* callBack_;
  TErrorLogReader* errors_;
  size_t received_ = 0;
  std::vector<TErrorLine> allErrors_;
};

}  // namespace qx5host
