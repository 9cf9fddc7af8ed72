// What is wrong with an update before it is sent: the faults that make the plug-in fail
// on it or on the update after it, and signs that the file is not what a till sends.
#pragma once

#include <string>
#include <vector>

#include "updates/Updates.h"

namespace qx5host {

// The findings of one update, each a sentence; `before` is the update fed just before it
// (nullptr for the first).
std::vector<std::string> CheckUpdate(const TUpdate& update, const TUpdate* before);

}  // namespace qx5host
