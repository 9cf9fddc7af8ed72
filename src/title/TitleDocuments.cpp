// The per-update steps of the title pipeline (see TitleDocuments.h).
#include "title/TitleDocuments.h"

#include <cstring>

#include "standart/stdtypes.h"
#include "title/TitleStylesheets.h"
#include "xml/XmlEngine.h"

namespace zqn {

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char kBom[] = "\xEF\xBB\xBF";  // a UTF-8 byte-order mark

// Where the XML declaration that xml starts with lies: [at, end). False when there is none.
bool FindXmlDeclaration(const std::string& xml, size_t& at, size_t& end) {
  at = xml.compare(0, 3, kBom) == 0 ? 3 : 0;
  // "<?xml" in any letter case, then white space: a processing instruction such as
  // <?xml-stylesheet?> is no declaration.
  static const char kOpen[] = "<?xml";
  const size_t n = sizeof kOpen - 1;
  if (xml.size() < at + n + 1) return false;
  if (platform::CompareTextAZ(std::string_view(xml).substr(at, n), kOpen) != 0) return false;
  if (!IsXmlSpace(xml[at + n])) return false;
  // The declaration holds no "?>" of its own: its values are names and numbers.
  const size_t close = xml.find("?>", at + n);
  if (close == std::string::npos) return false;
  end = close + 2;
  return true;
}

// Just past the first close at or after xml[at]; npos when there is none.
size_t PastClose(const std::string& xml, size_t at, const char* close) {
  const size_t p = xml.find(close, at);
  return p == std::string::npos ? p : p + std::strlen(close);
}

// Where the document type declaration of the prolog that starts at xml[at] lies: [at,
// end). Comments, processing instructions and white space may stand before it. False
// when the prolog has none. Quoted literals, comments and processing instructions of the
// internal subset may hold "]" and ">" of their own.
bool FindDocumentType(const std::string& xml, size_t& at, size_t& end) {
  static const char kDocType[] = "<!DOCTYPE";
  size_t p = at;
  for (;;) {
    while (p < xml.size() && IsXmlSpace(xml[p])) ++p;
    if (xml.compare(p, 4, "<!--") == 0) {
      p = PastClose(xml, p + 4, "-->");
    } else if (xml.compare(p, 2, "<?") == 0) {
      p = PastClose(xml, p + 2, "?>");
    } else {
      break;
    }
    if (p == std::string::npos) return false;
  }
  if (xml.compare(p, sizeof kDocType - 1, kDocType) != 0) return false;
  at = p;
  bool inSubset = false;
  for (p += sizeof kDocType - 1; p < xml.size();) {
    const char c = xml[p];
    if (c == '"' || c == '\'') {
      const size_t q = xml.find(c, p + 1);
      if (q == std::string::npos) return false;
      p = q + 1;
    } else if (inSubset && xml.compare(p, 4, "<!--") == 0) {
      p = PastClose(xml, p + 4, "-->");
    } else if (inSubset && xml.compare(p, 2, "<?") == 0) {
      p = PastClose(xml, p + 2, "?>");
    } else if (c == '[' || c == ']') {
      inSubset = c == '[';
      ++p;
    } else if (c == '>' && !inSubset) {
      end = p + 1;
      return true;
    } else {
      ++p;
    }
    if (p == std::string::npos) return false;
  }
  return false;
}

xml::TXmlDocument ParseUpdate(const std::string& xml) {
  try {
    return xml::TXmlDocument::ParseUntrusted(xml, "The update XML");
  } catch (const xml::EXmlError& e) {
    throw xml::EXmlError(std::string(e.what()) +
                         ". Check the customer-display XML the host sends: it has to be well-formed, "
                         "without a document type that declares entities");
  }
}

// One title document of the parsed update into out: "" when the stylesheet ResName fails
// (errors gets its line) or writes nothing.
void GetXml(const std::string& ResName, xml::TXmlDocument& update, bool withVersion, int32_t version,
            std::string& out, std::vector<std::string>& errors) {
  out.clear();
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
    return;
  }
  if (output.Empty()) return;
  if (withVersion) output.Root().SetAttributeLast("title_dll_version", std::to_string(version));
  output.SaveTitleText(out);
}

}  // namespace

std::string InsertPrevXml(const std::string& xml, const std::string& prev) {
  std::string r;
  InsertPrevXml(xml, prev, r);
  return r;
}

void InsertPrevXml(const std::string& xml, const std::string& prev, std::string& out) {
  out.clear();
  // Room for a CR LF more on every line of about 40 bytes.
  out.reserve(xml.size() + xml.size() / 20 + prev.size() + 32);
  // A line ends at CR LF, CR or LF; a break at the very end starts no further line.
  const char* p = xml.data();
  const char* const end = p + xml.size();
  int lines = 0;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    const char* brk = cr ? cr : stop;
    out.append(p, static_cast<size_t>(brk - p));
    out += "\r\n";
    if (++lines == 2) {
      out += "<PrevXML>";
      out += prev;
      out += "</PrevXML>\r\n";
    }
    p = brk == end ? end : brk + (*brk == '\r' && brk + 1 < end && brk[1] == '\n' ? 2 : 1);
  }
  if (lines < 2)
    throw Exception("List index out of bounds (2): the update has fewer than two lines, so the previous "
                    "update cannot be inserted; the host has to write the XML declaration and the root "
                    "element's start tag on lines of their own");
}

std::string RemoveXmlDeclaration(const std::string& xml) {
  std::string r;
  RemoveXmlDeclaration(xml, r);
  return r;
}

void RemoveXmlDeclaration(const std::string& xml, std::string& out) {
  size_t at = 0, end = 0;
  if (!FindXmlDeclaration(xml, at, end)) {
    out.assign(xml);
    return;
  }
  out.assign(xml, 0, at);
  out.append(xml, end, std::string::npos);
}

std::string PreviousUpdateText(const std::string& xml) {
  std::string r;
  PreviousUpdateText(xml, r);
  return r;
}

void PreviousUpdateText(const std::string& xml, std::string& out) {
  RemoveXmlDeclaration(xml, out);
  // The prolog starts after a byte-order mark, which stays.
  size_t at = out.compare(0, 3, kBom) == 0 ? 3 : 0, end = 0;
  if (!FindDocumentType(out, at, end)) return;
  out.erase(at, end - at);
}

TTitleDocuments MakeTitleDocuments(int32_t Mode, const std::string& combinedXml, bool withVersion, int32_t version) {
  TTitleDocuments r;
  MakeTitleDocuments(Mode, combinedXml, withVersion, version, r);
  return r;
}

void MakeTitleDocuments(int32_t Mode, const std::string& combinedXml, bool withVersion, int32_t version,
                        TTitleDocuments& out) {
  out.Situation.clear();
  out.Itv.clear();
  out.Errors.clear();
  const std::string situationSheet = "Mode_" + std::to_string(Mode);
  const bool situation = HasStylesheetResource(situationSheet), itv = HasStylesheetResource("ITV_QM");
  if (!situation && !itv) return;  // the update is not even parsed
  // Parsed once for both stylesheets: a stylesheet leaves it unchanged unless it says it
  // would not (see GetXml).
  xml::TXmlDocument update = ParseUpdate(combinedXml);
  if (situation) GetXml(situationSheet, update, withVersion, version, out.Situation, out.Errors);
  if (itv) GetXml("ITV_QM", update, withVersion, version, out.Itv, out.Errors);
}

std::string MakeTransportCommand(const std::string& situationDoc, const std::string& itvDoc) {
  std::string r;
  MakeTransportCommand(situationDoc, itvDoc, r);
  return r;
}

void MakeTransportCommand(const std::string& situationDoc, const std::string& itvDoc, std::string& out) {
  // The command document as the serialiser writes it, without its declaration: the fixed
  // text around the CDATA sections of the two documents.
  static const char kHead[] = "<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE>";
  static const char kMiddle[] = "</ZQNVIDEO_SEND_TITLE><ZQNVIDEO_ITV_TITLE>";
  static const char kTail[] = "</ZQNVIDEO_ITV_TITLE></QX5CMD>";
  out.clear();
  // A "]]>" inside a document costs a section more; the reserve covers a few.
  out.reserve(sizeof kHead + sizeof kMiddle + sizeof kTail + situationDoc.size() + itvDoc.size() + 64);
  out += kHead;
  xml::AppendCDataText(situationDoc, out);
  out += kMiddle;
  xml::AppendCDataText(itvDoc, out);
  out += kTail;
}

}  // namespace zqn
