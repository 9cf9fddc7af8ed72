// The steps that turn one customer-display update into its two title documents and the
// transport command that carries them to the host. Free functions without state: the
// sender thread calls them for every update, and they can be driven without a thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqn {

// Every function that fills an out parameter replaces what out held and keeps its memory,
// so that the sender thread reuses the same few buffers from update to update.

// The update text with "<PrevXML>" + prev + "</PrevXML>" inserted as its third line, every
// line ended by CR LF. Raises when the text has fewer than two lines.
std::string InsertPrevXml(const std::string& xml, const std::string& prev);
void InsertPrevXml(const std::string& xml, const std::string& prev, std::string& out);

// xml without the XML declaration it starts with (after a byte-order mark, if any),
// whatever its wording: version, encoding, standalone, quotes and letter case. A text
// that does not start with a declaration comes back unchanged.
std::string RemoveXmlDeclaration(const std::string& xml);
void RemoveXmlDeclaration(const std::string& xml, std::string& out);

// What an update leaves for the next one as PrevXML: xml without its XML declaration (as
// RemoveXmlDeclaration) and without its document type declaration, neither of which may
// stand inside an element. Everything else, the white space around them too, stays.
std::string PreviousUpdateText(const std::string& xml);
void PreviousUpdateText(const std::string& xml, std::string& out);

// The two title documents of one update. A document is "" when its stylesheet is
// missing, fails or writes nothing.
struct TTitleDocuments {
  std::string Situation;  // from the stylesheet of the update's situation code
  std::string Itv;        // from ITV_QM
  // The level-0 log lines of a stylesheet that failed or whose result was refused, one
  // per document concerned.
  std::vector<std::string> Errors;
};

// Transforms combinedXml (the update with its previous update inserted) with the
// stylesheets "Mode_<Mode>" and ITV_QM. withVersion adds the attribute
// "title_dll_version" = version to the root element of each document. Raises
// xml::EXmlError, saying what to do, for an update that does not parse, and raises when
// the shared templates of COMMON are missing; neither is tried when no stylesheet exists.
TTitleDocuments MakeTitleDocuments(int32_t Mode, const std::string& combinedXml, bool withVersion, int32_t version);
void MakeTitleDocuments(int32_t Mode, const std::string& combinedXml, bool withVersion, int32_t version,
                        TTitleDocuments& out);

// The transport command that carries both documents, each in CDATA sections of its own
// element, as the text handed to the host's XML executor: no white space at either end.
std::string MakeTransportCommand(const std::string& situationDoc, const std::string& itvDoc);
void MakeTransportCommand(const std::string& situationDoc, const std::string& itvDoc, std::string& out);

}  // namespace zqn
