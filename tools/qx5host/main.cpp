// qx5host: a substitute host that replays recorded customer-display updates through the
// plug-in, exactly as the till does, and reports what the plug-in sent back for each.
#include <exception>
#include <iostream>

#include "cli/Run.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  // Comes first, so that every message, including the one in the handler below, is written as
  // UTF-8.
  zqn::platform::UseUtf8Output();
  try {
    return qx5host::Run(zqn::platform::CommandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    // An exception ends with status 1, which none of the TExitCode values uses.
    std::cerr << "qx5host: " << e.what() << "\n";
    return 1;
  }
}

