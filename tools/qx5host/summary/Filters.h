// Which updates a report shows: by situation, table, the till's time and text. An update
// left out is still fed to the plug-in (the next update carries it as the previous one);
// it is only not shown.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "replay/Outcome.h"

namespace qx5host {

struct TFilter {
  std::set<int> Situations;  // empty: every situation
  std::string Table;         // the order's name ("Table 4") or its table's ("4"); "" any
  // The till's time bounds as written in an update's DateTime: "13:05:40" compares with
  // its time of day, "2026-12-22T13:05:40" with the whole; "" for no bound.
  std::string From, To;
  std::string Grep;          // a text in the update or its documents; "" any

  bool Any() const { return !Situations.empty() || !Table.empty() || !From.empty() || !To.empty() || !Grep.empty(); }
};

// Reads "3,4,12" or "3-5,12" into the set; false with a message otherwise.
bool ParseSituationList(const std::string& text, std::set<int>* situations, std::string* error);
// Reads HH:MM[:SS] or YYYY-MM-DD[T ]HH:MM[:SS] as a bound; `upper` fills missing seconds
// with 59, else 00. False with a message otherwise.
bool ParseTimeBound(const std::string& option, const std::string& text, bool upper, std::string* bound,
                    std::string* error);

// Gives the bounds of a time of day alone the day of the session they fall on, in the
// session's own order across midnight (see OnSessionDay); false with a message when
// --from then comes after --to.
bool ResolveTimeBounds(TFilter* f, const std::vector<TUpdate>& updates, std::string* error);

// Whether the filters let the outcome through; its documents count for --grep. An
// outcome without a command is left out only on a field its text shows.
bool Shows(const TFilter& f, const TOutcome& o);

}  // namespace qx5host
