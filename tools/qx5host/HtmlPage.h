// One self-contained HTML page of a replay: a timeline with a card per update showing
// what its situation document says, as an overlay on a camera picture would; the
// situations loss prevention looks for marked; undelivered updates in red with their
// reason; each card opening its two documents as indented XML. No script, no style,
// font or picture from outside the page.
#pragma once

#include <string>
#include <vector>

#include "Outcome.h"

namespace qx5host {

std::string HtmlPage(const std::vector<TOutcome>& outcomes, const std::string& heading);

// The marks of a situation document, as words: "void" (lines deleted or voided),
// "bill-cancelled", "receipt-deleted", "discount", "transfer".
std::vector<std::string> LossPreventionMarks(const std::string& situationDocument);

}  // namespace qx5host
