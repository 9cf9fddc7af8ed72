// Where a replay's results go and what the plug-in is given, checked before anything is
// sent: the page, the title log and the comparison's folder, and the parameters in the
// system code page.
#pragma once

#include <string>

#include "cli/Options.h"

namespace qx5host {

// The parameters as the plug-in reads them: 8-bit text in the system code page. False
// with a message when a value cannot be written so.
bool ParametersInCodePage(TOptions* opt, std::string* error);

// False with a message when the file cannot be written; a file made to find out goes again.
bool CanWrite(const std::string& what, const std::string& path, std::string* error);

// Where the replay's results go; false with a message when one cannot be used.
bool CheckDestinations(const TOptions& opt, std::string* error);

}  // namespace qx5host
