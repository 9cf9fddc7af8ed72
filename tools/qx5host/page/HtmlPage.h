// One self-contained HTML page of a replay: a header naming the source and the till's
// time range, the session's summary with each figure linking to its cards, an index of
// one row per update, and a card per update showing what its situation document says,
// as an overlay on a camera picture would, adding up its lines, discounts, payments and
// prepayments to the total shown; the situations loss prevention looks for marked;
// undelivered updates in red with their reason; updates that differ from a compared
// replay with their differences. Each card's documents open on demand. No script, no
// style, font or picture from outside the page.
#pragma once

#include <string>
#include <vector>

#include "replay/Outcome.h"
#include "summary/Summary.h"

namespace qx5host {

struct TPageHeader {
  std::string Title;
  std::string Source;        // the folders, files or title logs replayed
  std::string ComparedWith;  // the folder compared with, "" when none
  std::string OutDir;        // where the documents are kept as files, "" when nowhere
  bool Filtered = false;
  const TSummary* Summary = nullptr;
};

// A page of more cards than this carries the ITV documents only of the cards that
// differ from a compared replay, and the situation documents (whose content the cards
// show) only of the cards marked or differing: a day's session stays a page a browser
// opens at once.
const size_t kPageItvDocumentsUpTo = 500;

std::string HtmlPage(const std::vector<TOutcome>& outcomes, const TPageHeader& header);

}  // namespace qx5host
