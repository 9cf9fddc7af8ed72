// The per-update steps of the title pipeline (see TitleDocuments.h).
#include "title/TitleDocuments.h"

#include <cstring>

#include "standart/stdtypes.h"
#include "title/TitleStylesheets.h"
#include "xml/XmlEngine.h"

namespace zqn {

namespace {

std::vector<std::string> SplitLines(const std::string& s) {
  // A line ends at CR LF, CR or LF; a break at the very end starts no further line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      lines.push_back(s.substr(start, i - start));
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

xml::TXmlDocument ParseUpdate(const std::string& xml) {
  try {
    return xml::TXmlDocument::ParseUntrusted(xml, "The update XML");
  } catch (const xml::EXmlError& e) {
    throw xml::EXmlError(std::string(e.what()) +
                         ". Check the customer-display XML the host sends: it has to be well-formed, "
                         "without a document type that declares entities");
  }
}

// One title document of the parsed update: "" when the stylesheet ResName fails (errors
// gets its line) or writes nothing.
std::string GetXml(const std::string& ResName, xml::TXmlDocument& update, bool withVersion, int32_t version,
                   std::vector<std::string>& errors) {
  std::string error;
  std::shared_ptr<const xml::TXsltStylesheet> sheet = TitleStylesheet(ResName, error);
  xml::TXmlDocument output;
  try {
    if (!sheet) throw xml::EXmlError(error);
    // A stylesheet that would change the update gets a copy, so that the other one sees
    // the update as it came.
    xml::TXmlDocument copy;
    if (sheet->ChangesInput()) copy = update.Copy();
    output = sheet->Apply(sheet->ChangesInput() ? copy : update);
  } catch (const std::exception& e) {
    errors.push_back(e.what());
    return std::string();
  }
  if (output.Empty()) return std::string();
  if (withVersion) output.Root().SetAttributeLast("title_dll_version", std::to_string(version));
  return output.SaveTitleText();
}

}  // namespace

std::string InsertPrevXml(const std::string& xml, const std::string& prev) {
  std::vector<std::string> lines = SplitLines(xml);
  if (lines.size() < 2)
    throw Exception("List index out of bounds (2): the update has fewer than two lines, so the previous "
                    "update cannot be inserted; the host has to write the XML declaration and the root "
                    "element's start tag on lines of their own");
  lines.insert(lines.begin() + 2, "<PrevXML>" + prev + "</PrevXML>");
  std::string r;
  r.reserve(xml.size() + prev.size() + 32 + 2 * lines.size());
  for (const std::string& l : lines) {
    r += l;
    r += "\r\n";
  }
  return r;
}

std::string RemoveXmlDeclaration(const std::string& xml) {
  static const char kBom[] = "\xEF\xBB\xBF";
  size_t at = xml.compare(0, 3, kBom) == 0 ? 3 : 0;
  // "<?xml" in any letter case, then white space: a processing instruction such as
  // <?xml-stylesheet?> is no declaration.
  static const char kOpen[] = "<?xml";
  const size_t n = sizeof kOpen - 1;
  if (xml.size() < at + n + 1) return xml;
  for (size_t i = 0; i < n; ++i)
    if (Lower(xml[at + i]) != kOpen[i]) return xml;
  if (!IsXmlSpace(xml[at + n])) return xml;
  // The declaration holds no "?>" of its own: its values are names and numbers.
  size_t end = xml.find("?>", at + n);
  if (end == std::string::npos) return xml;
  return xml.substr(0, at) + xml.substr(end + 2);
}

TTitleDocuments MakeTitleDocuments(int32_t Mode, const std::string& combinedXml, bool withVersion, int32_t version) {
  TTitleDocuments r;
  const std::string situationSheet = "Mode_" + std::to_string(Mode);
  const bool situation = HasStylesheetResource(situationSheet), itv = HasStylesheetResource("ITV_QM");
  if (!situation && !itv) return r;  // the update is not even parsed
  // Parsed once for both stylesheets: a stylesheet leaves it unchanged unless it says it
  // would not (see GetXml).
  xml::TXmlDocument update = ParseUpdate(combinedXml);
  if (situation) r.Situation = GetXml(situationSheet, update, withVersion, version, r.Errors);
  if (itv) r.Itv = GetXml("ITV_QM", update, withVersion, version, r.Errors);
  return r;
}

std::string MakeTransportCommand(const std::string& situationDoc, const std::string& itvDoc) {
  // The command document as the serialiser writes it, without its declaration: the fixed
  // text around the CDATA sections of the two documents.
  return "<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE>" + xml::CDataText(situationDoc) +
         "</ZQNVIDEO_SEND_TITLE><ZQNVIDEO_ITV_TITLE>" + xml::CDataText(itvDoc) + "</ZQNVIDEO_ITV_TITLE></QX5CMD>";
}

}  // namespace zqn
