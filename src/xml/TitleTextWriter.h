// The title document writer, private to the XML engine layer: the nodes of a result
// document written straight into the text SaveTitleText hands out, without a pass
// through the engine's serialiser and a second one for the line ends.
#pragma once

#include <string>

struct _xmlDoc;

namespace zqn {
namespace xml {

// Appends the bytes the engine's serialiser writes for d's nodes without declaration,
// with every line end as CR LF. Title documents are made of elements and attributes
// without namespaces, text (escaped or not) and comments; for a document with any other
// node it answers false, out then holds a partial text, and the caller serialises the
// document with the engine instead.
bool AppendTitleNodes(_xmlDoc* d, std::string& out);

}  // namespace xml
}  // namespace zqn
