// The stylesheets of the title documents: the library's embedded resources MODE_<n> and
// ITV_QM, with the shared templates of COMMON spliced into the marker "%s", compiled once
// per process and shared read-only by every sender thread.
#pragma once

#include <memory>
#include <string>

#include "xml/XmlEngine.h"

namespace zqn {

// True when the library holds a resource of that name (letter case does not count).
bool HasStylesheetResource(const std::string& ResName);

// The compiled stylesheet of resource ResName, spliced with COMMON, found under one lock.
// Raises, every time, while the resource COMMON is missing. A stylesheet that cannot be
// read, spliced, parsed or compiled gives null and its message in error, the same on every
// later call, as if it were read anew (the failure is remembered, not retried). Safe on
// any thread.
std::shared_ptr<const xml::TXsltStylesheet> TitleStylesheet(const std::string& ResName, std::string& error);

}  // namespace zqn
