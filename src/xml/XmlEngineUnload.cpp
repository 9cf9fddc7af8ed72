// The XML engine's global clean-up when the library is unloaded, only where the engine is
// the library's alone: linked in statically (the Windows build), its tables would
// otherwise stay behind in the host's process at every unload. Where the process may share
// the engine with others (a system libxml2 on Linux), its globals are not ours to clean.
// At the end of the process nothing is cleaned: another thread may have died inside it.
#if defined(LIBXML_STATIC) && defined(LIBXSLT_STATIC)

#include <libxml/parser.h>
#include <libxslt/xslt.h>

#include "platform/processexit.h"

namespace {

struct TXmlEngineUnload {
  ~TXmlEngineUnload() {
    if (zqn::platform::ProcessEnding()) return;
    xsltCleanupGlobals();
    xmlCleanupParser();
  }
} gXmlEngineUnload;

}  // namespace

#endif
