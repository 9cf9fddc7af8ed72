// Which of the plug-in's own title-log lines, written while an update was queued, a
// reader is shown when the update brought no command: the lines that say why first.
#pragma once

#include <string>
#include <vector>

#include "updates/ErrorLog.h"

namespace qx5host {

// At most this many lines are quoted for one update.
const size_t kTitleLogQuotes = 5;

// Picks from the plug-in's lines ("dd.mm.yyyy hh:mm:ss:zzz text", in log order) those to
// quote, in log order: every "Update dropped after N attempts ...: <reason>", the last
// "Error report failed: <why the report failed>" with what it was reporting (on the line
// after it, or after " Error: " on the same line), then the first others. A line that
// holds "Windows error N." gets N said in words. Each is "FILE:N: text".
std::vector<std::string> QuotedTitleLogLines(const std::vector<TTextTail::TLine>& lines, const std::string& file);

// "error 126: the library was not found" for the codes a failed load gives; "" for others.
std::string SystemErrorInWords(int code);

}  // namespace qx5host
