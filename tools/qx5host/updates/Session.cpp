// Reading and checking the updates of a replay.
#include "updates/Session.h"

#include <iostream>

#include "updates/Checks.h"
#include "summary/Filters.h"
#include "updates/LoggedUpdates.h"

namespace qx5host {

namespace {

// Gathers the updates of one replay into a TSession, from title logs when any are named and
// otherwise from files and folders, and then runs the checks over them. ReadSession must run
// first: CheckSession walks the list it filled, in the same order, because each update is checked
// together with its predecessor.
std::string Listed(const std::vector<std::string>& names) {
  std::string r;
  for (const std::string& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

}  // namespace

bool ReadSession(const TOptions& opt, TSession* s, std::string* error) {
  if (!opt.FromLogs.empty()) {
    std::vector<std::string> warnings;
    if (!ReadUpdatesFromTitleLogs(opt.FromLogs, &s->Updates, &warnings, error)) return false;
    for (const std::string& w : warnings) std::cerr << "qx5host: warning: " << w << "\n";
    s->Source = (opt.FromLogs.size() == 1 ? "the title log " : "the title logs ") + Listed(opt.FromLogs);
    return true;
  }
  std::vector<std::string> listErrors, nothingFound;
  const std::vector<std::string> files = CollectUpdateFiles(opt.Inputs, &listErrors, &nothingFound);
  // Only the first message is returned, and it ends the reading before any update is read. A
  // folder that cannot be listed is merely printed and noted in SomeUnread.
  if (!nothingFound.empty()) return *error = nothingFound.front(), false;
  for (const std::string& e : listErrors) std::cerr << "qx5host: " << e << "\n";
  s->SomeUnread = !listErrors.empty();
  for (const std::string& path : files) {
    TUpdate u;
    if (ReadUpdate(path, &u, error)) {
      s->Updates.push_back(std::move(u));
    } else {
      std::cerr << "qx5host: " << *error << "; nothing is sent for it\n";
      s->SomeUnread = true;
    }
  }
  // The message of a skipped file was printed already and must not linger beside a true result.
  error->clear();
  s->Source = Listed(opt.Inputs);
  return true;
}

size_t CheckSession(const TOptions& opt, const TSession& s, size_t* shownCount) {
  size_t findings = 0;
  *shownCount = 0;
  for (size_t i = 0; i < s.Updates.size(); ++i) {
    const TUpdate& u = s.Updates[i];
    TOutcome shown;
    shown.Update = &u;
    if (!Shows(opt.Filter, shown)) continue;
    ++*shownCount;
    // The predecessor is taken from the whole session, even when the filter hides it, so a filter
    // changes which findings appear but not what an update is checked against.
    for (const std::string& f : CheckUpdate(u, i > 0 ? &s.Updates[i - 1] : nullptr)) {
      ++findings;
      if (opt.Check) {
        std::cout << u.Name << ": " << f << "\n";
      } else {
        std::cerr << "qx5host: warning: " << u.Name << ": " << f << "; it is sent as it is\n";
      }
    }
  }
  return findings;
}

}  // namespace qx5host
