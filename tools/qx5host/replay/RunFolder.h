// The folder a replay runs in: the output folder, else a new one under the temporary
// folder. The error library is pointed at it, and in test mode the title logs go there.
// A folder of our own that stayed empty goes again however the run ends.
#pragma once

#include <string>

#include "cli/Options.h"

namespace qx5host {

class TRunFolder {
 public:
  // Prepares the output folder when one is named (false with a message when it cannot
  // be used), sets FAULTS32_LOG_DIR unless it is set, and in test mode without --log
  // names the title log in the run's folder as the plug-in's own parameter 0.
  bool Prepare(TOptions* opt, std::string* error);
  ~TRunFolder();

  const std::string& ErrorDir() const { return errorDir_; }

 private:
  std::string ownRun_;  // the run's folder when we made it
  std::string spare_;   // for what cannot be kept in the run's folder by its name
  std::string errorDir_;
};


// A new folder of this run under the temporary folder, "" when none can be made.
std::string NewRunFolder();

}  // namespace qx5host
