// The run's folder.
#include "replay/RunFolder.h"

#include "common/Text.h"

#include <filesystem>
#include <system_error>

#include "compare/OutFolder.h"
#include "common/Paths.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

// Returns the folder's path as text, or an empty string once 1000 suffixes have failed; callers
// take the empty string to mean there is no folder.
std::string NewRunFolder() {
  const zqn::platform::TLocalTime t = zqn::platform::Now();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int n = 0; n < 1000; ++n) {
    const fs::path p = base / zqn::Format("qx5host-%.4d%.2d%.2d-%.2d%.2d%.2d-%d", t.Year, t.Month, t.Day, t.Hour,
                                          t.Minute, t.Second, n);
    // True only for a folder this call has just made, so two runs begun in the same second never
    // share one: the second finds "-0" taken and gets "-1".
    if (fs::create_directory(p, ec)) return TextOf(p);
  }
  return std::string();
}

bool TRunFolder::Prepare(TOptions* opt, std::string* error) {
  std::string runDir;
  if (!opt->OutDir.empty()) {
    if (!PrepareOutFolder(opt->OutDir, opt->Force, error)) return false;
    runDir = opt->OutDir;
  } else {
    // When no folder can be made, runDir stays empty and Prepare still succeeds; the steps below
    // then skip what needs a folder.
    runDir = ownRun_ = NewRunFolder();
  }
  if (!zqn::platform::GetEnvironmentValue("FAULTS32_LOG_DIR", &errorDir_) || errorDir_.empty()) {
    errorDir_ = runDir;
    if (!errorDir_.empty()) zqn::platform::SetEnvironmentValue("FAULTS32_LOG_DIR", errorDir_);
  }
  if (opt->TestMode && !opt->Own.count(0) && !runDir.empty()) {
    std::string log = JoinedPath(runDir, "title.log");
    // The plug-in reads the name in the system code page: a folder whose name that
    // page cannot hold gets a spare folder of its own.
    if (!FitsCodePage(log) && !(spare_ = NewRunFolder()).empty()) log = JoinedPath(spare_, "title.log");
    opt->Own[0] = zqn::platform::Utf8ToAnsi(log);
  }
  return true;
}

// A folder named by the user is never put in ownRun_, so it stays even when empty.
TRunFolder::~TRunFolder() {
  for (const std::string* own : {&ownRun_, &spare_}) {
    std::error_code ec;
    if (!own->empty() && fs::is_empty(PathOf(*own), ec)) fs::remove(PathOf(*own), ec);
  }
}

}  // namespace qx5host
