// Updates recovered from a title log the plug-in wrote at log level 2: each update's
// "Queue n, Situation s" line and the text it logged before transforming it.
#pragma once

#include <string>
#include <vector>

#include "updates/Updates.h"

namespace qx5host {

// Reads the log; false with a message when it cannot be read or holds no update. The
// inserted previous update (<PrevXML>, from line 3) is removed from each text, and a text
// logged again for a retry counts once. Mismatches between the Queue lines and the texts
// are reported in `warnings`.
// The updates are added to those `updates` holds already, numbered on from them.
bool ReadUpdatesFromTitleLog(const std::string& path, std::vector<TUpdate>* updates,
                             std::vector<std::string>* warnings, std::string* error);

// Several logs as one session, in the order given: the oldest first (a log rotated
// twice is titles.tx2, titles.tx1, titles.log).
bool ReadUpdatesFromTitleLogs(const std::vector<std::string>& paths, std::vector<TUpdate>* updates,
                              std::vector<std::string>* warnings, std::string* error);

}  // namespace qx5host
