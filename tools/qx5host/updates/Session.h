// The updates of one replay, read from update files and folders or from title logs,
// and the checks of them before anything is sent.
#pragma once

#include <string>
#include <vector>

#include "cli/Options.h"
#include "updates/Updates.h"

namespace qx5host {

struct TSession {
  std::vector<TUpdate> Updates;
  bool SomeUnread = false;  // a file could not be read or had no situation code
  std::string Source;       // what the updates came from, for a page's header
};

// False with a usage error when nothing can be replayed; problems with single files
// are reported on standard error and leave SomeUnread set.
bool ReadSession(const TOptions& opt, TSession* s, std::string* error);

// The findings of every update, shown by the filters: printed as the report with
// --check (the number returned), else as warnings.
size_t CheckSession(const TOptions& opt, const TSession& s, size_t* shown);

}  // namespace qx5host
