// Customer-display updates through the sender thread's steps: the previous update
// inserted, both title documents made by the library's stylesheets, the transport
// command assembled. The input:
//   byte 0   bit 0: the texts are UTF-16LE as the host passes them (else UTF-8);
//            bit 1: the documents carry the library version
//   byte 1   the situation code, modulo 24
//   rest     the previous update and the update, each ended by NUL (a NUL unit in
//            UTF-16); without a NUL the one text is both, its own previous update.
// What must hold, else the input is a finding:
// - the host's UTF-16 text, read through the sender queue from memory that ends at its
//   terminator, comes out as the platform's conversion gives it;
// - an update raises EXmlError only when the text to transform does not parse; the one
//   other refusal is that of an update of fewer than two lines with a previous update;
// - a previous update that parses never breaks an update whose layout takes it;
// - the ITV document does not depend on the situation stylesheet run before it;
// - every non-empty title document is well-formed, reads back unchanged and carries the
//   version when asked to;
// - the command holds exactly its two title elements, each with its document whole.
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "standart/stdtypes.h"
#include "title/SenderQueue.h"
#include "title/TitleDocuments.h"
#include "title/TitleStylesheets.h"
#include "xml/XmlEngine.h"

namespace {

using zqn::xml::EXmlError;
using zqn::xml::TXmlDocument;

constexpr int32_t kVersion = 153;
constexpr int kSituationCodes = 24;
// The parser's limit on nesting without its "huge" option, less a margin.
constexpr int kMaxDepth = 250;

[[noreturn]] void Finding(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "FINDING: %s\n---- text ----\n%s\n---- end ----\n", what.c_str(), text.c_str());
  std::abort();
}

bool Parses(const std::string& text) {
  try {
    TXmlDocument::ParseUntrusted(text, "The text");
    return true;
  } catch (const EXmlError&) {
    return false;
  }
}

std::string LineEndsAsRead(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      r += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      r += s[i];
    }
  }
  return r;
}

size_t LineCount(const std::string& s) {
  size_t lines = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      ++lines;
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (i + 1 == s.size()) {
      ++lines;
    }
  }
  return lines;
}

int Depth(const xmlNode* n) {
  int d = 0;
  for (const xmlNode* c = n; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) d = std::max(d, 1 + Depth(c->children));
  return d;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A top-level node as the library writes it: UTF-8, no declaration, CR LF line ends.
std::string SaveNode(xmlDoc* d, xmlNode* n) {
  xmlBuffer* buf = xmlBufferCreate();
  xmlSaveCtxt* sc = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  xmlSaveTree(sc, n);
  xmlSaveClose(sc);
  std::string r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return zqn::xml::ToCrLf(r);
}

// Well-formed, and what a reader reads is what the library wrote: the declaration line,
// then each top-level node as it stands. White space between top-level nodes is no
// node a reader keeps, so there it may differ.
void CheckTitleDocument(const std::string& doc, const char* which, bool withVersion) {
  if (doc.empty()) return;
  const std::string what = std::string("the ") + which + " document ";
  TXmlDocument read;
  try {
    read = TXmlDocument::ParseUntrusted(doc, which);
  } catch (const EXmlError& e) {
    Finding(what + "is not well-formed: " + e.what(), doc);
  }
  if (read.Empty()) Finding(what + "has no element", doc);
  if (withVersion && read.Root().Attribute("title_dll_version") != std::to_string(kVersion))
    Finding(what + "lacks the library version", doc);
  const std::string head = std::string(zqn::xml::kUtf8Declaration) + "\r\n";
  if (doc.compare(0, head.size(), head) != 0) Finding(what + "does not start with the declaration line", doc);
  std::string rebuilt = head;
  size_t at = head.size();
  for (xmlNode* n = read.Handle()->children; n; n = n->next) {
    const std::string node = SaveNode(read.Handle(), n);
    while (at < doc.size() && IsXmlSpace(doc[at])) ++at;
    if (doc.compare(at, node.size(), node) != 0) Finding(what + "reads back with the node\n" + node, doc);
    at += node.size();
    rebuilt += node + "\r\n";
  }
  while (at < doc.size() && IsXmlSpace(doc[at])) ++at;
  if (at != doc.size()) Finding(what + "has more than its nodes: " + doc.substr(at), doc);
  // The same nodes written as one document by the library.
  if (read.SaveTitleText() != rebuilt) Finding(what + "is written otherwise as a whole", read.SaveTitleText());
}

// The text of the title element: its CDATA sections, nothing else.
std::string SectionText(const xmlNode* e, const std::string& cmd) {
  std::string r;
  for (const xmlNode* c = e->children; c; c = c->next) {
    if (c->type != XML_CDATA_SECTION_NODE) Finding("a title element holds other than CDATA sections", cmd);
    if (c->content) r += reinterpret_cast<const char*>(c->content);
  }
  return r;
}

void CheckCommand(const std::string& cmd, const zqn::TTitleDocuments& docs) {
  if (cmd.empty() || IsXmlSpace(cmd.front()) || IsXmlSpace(cmd.back()))
    Finding("the command has white space at an end", cmd);
  TXmlDocument read;
  try {
    read = TXmlDocument::ParseUntrusted(cmd, "The command");
  } catch (const EXmlError& e) {
    Finding(std::string("the command is not well-formed: ") + e.what(), cmd);
  }
  const xmlNode* root = read.Root().Handle();
  if (!root || read.Root().Name() != "QX5CMD" || read.Root().Attribute("CMD") != "XmlTransport")
    Finding("the command is not an XmlTransport command", cmd);
  const char* const names[] = {"ZQNVIDEO_SEND_TITLE", "ZQNVIDEO_ITV_TITLE"};
  const std::string* const texts[] = {&docs.Situation, &docs.Itv};
  int seen = 0;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || seen == 2 || std::strcmp(reinterpret_cast<const char*>(c->name), names[seen]))
      Finding("the command holds other than its two title elements", cmd);
    if (SectionText(c, cmd) != LineEndsAsRead(*texts[seen]))
      Finding(std::string("the element ") + names[seen] + " does not hold its document whole", cmd);
    ++seen;
  }
  if (seen != 2) Finding("the command lacks a title element", cmd);
}

// One update as the sender thread treats it; false when it is refused as it has to be.
bool Step(int32_t mode, const std::string& xml, const std::string& prev, bool withVersion) {
  std::string text = xml;
  if (!prev.empty()) {
    try {
      text = zqn::InsertPrevXml(xml, prev);
    } catch (const zqn::Exception& e) {
      if (LineCount(xml) >= 2) Finding(std::string("the previous update was not inserted: ") + e.what(), xml);
      return false;
    }
  }
  zqn::TTitleDocuments docs;
  try {
    docs = zqn::MakeTitleDocuments(mode, text, withVersion, kVersion);
  } catch (const EXmlError& e) {
    if (Parses(text)) Finding(std::string("a well-formed update raised: ") + e.what(), text);
    return false;
  }
  for (const std::string& e : docs.Errors)
    if (e.empty()) Finding("a failed stylesheet left an empty message", text);
  // Both stylesheets read one parse of the update: after the situation stylesheet the ITV
  // stylesheet must see it as it sees it alone (no situation has the code 0).
  if (zqn::HasStylesheetResource("Mode_" + std::to_string(mode)) &&
      zqn::MakeTitleDocuments(0, text, withVersion, kVersion).Itv != docs.Itv)
    Finding("the situation stylesheet changed what the ITV stylesheet reads", text);
  CheckTitleDocument(docs.Situation, "situation", withVersion);
  CheckTitleDocument(docs.Itv, "ITV", withVersion);
  CheckCommand(zqn::MakeTransportCommand(docs.Situation, docs.Itv), docs);
  return true;
}

// The depth of the element zqnPrevMark inside PrevXML in the tree under n (at depth), or 0.
int MarkDepth(const xmlNode* n, int depth) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (!std::strcmp(reinterpret_cast<const char*>(n->name), "zqnPrevMark") && n->parent &&
        !std::strcmp(reinterpret_cast<const char*>(n->parent->name), "PrevXML"))
      return depth;
    if (int d = MarkDepth(n->children, depth + 1)) return d;
  }
  return 0;
}

// The depth at which an inserted previous update's elements stand (the root being 1), or
// 0 when the update's lines do not take it as element content (its third line inside a
// comment, a processing instruction, a CDATA section or a tag).
int InsertionDepth(const std::string& xml) {
  if (LineCount(xml) < 2) return 0;
  try {
    TXmlDocument d = TXmlDocument::ParseUntrusted(zqn::InsertPrevXml(xml, "<zqnPrevMark/>"), "The update");
    return MarkDepth(xmlDocGetRootElement(d.Handle()), 1);
  } catch (const EXmlError&) {
  }
  return 0;
}

// A previous update that parses and holds no document type is element content once its
// declaration is gone, unless it nests deeper than the parser allows at that depth.
bool TakesPrevious(const std::string& xml, const std::string& prev) {
  const int at = InsertionDepth(xml);
  if (at == 0) return false;
  try {
    TXmlDocument d = TXmlDocument::ParseUntrusted(prev, "The previous update");
    return !d.Handle()->intSubset && at - 1 + Depth(d.Handle()->children) <= kMaxDepth;
  } catch (const EXmlError&) {
    return false;
  }
}

// The host's texts lie in memory the library may read only up to the terminator: the
// last page of this buffer is followed by one that cannot be read at all.
class TGuardedBuffer {
 public:
  static constexpr size_t kSize = 256 * 1024;
  TGuardedBuffer() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, kSize + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED || mprotect(static_cast<char*>(m) + kSize, page_, PROT_NONE) != 0) std::abort();
    base_ = static_cast<char*>(m);
  }
  // The units and their terminator, ending right before the unreadable page.
  const char16_t* Place(const std::u16string& units) {
    const size_t bytes = (units.size() + 1) * sizeof(char16_t);
    if (bytes > kSize) std::abort();
    char* at = base_ + kSize - bytes;
    std::memcpy(at, units.c_str(), bytes);
    return reinterpret_cast<const char16_t*>(at);
  }

 private:
  char* base_;
  size_t page_;
};

// The texts of the input, cut as the host's NUL-terminated strings are.
struct TTexts {
  std::string Prev, Update;
};

// A UTF-16 text as the host hands it in: through the sender queue, whose entries reuse
// the memory of the texts sent before; it has to read as the platform's own conversion.
std::string FromHost(const std::u16string& units, int32_t mode) {
  static TGuardedBuffer memory;
  static zqn::TSenderQueue queue;
  queue.Enqueue(mode, memory.Place(units));
  const zqn::TXmlEntry* e = queue.Head();
  if (!e || e->Mode != mode) Finding("the queue lost the update", std::string());
  std::string text = e->Xml;
  queue.RemoveHead();
  if (text != zqn::platform::Utf16ToUtf8(units)) Finding("the host's text converts otherwise", text);
  return text;
}

TTexts Split(const uint8_t* data, size_t size, bool utf16, int32_t mode) {
  std::string first, second;
  bool both = true;
  if (!utf16) {
    const char* p = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(p, 0, size));
    first.assign(p, nul ? static_cast<size_t>(nul - p) : size);
    if (nul) {
      both = false;
      const char* q = nul + 1;
      second.assign(q, strnlen(q, size - static_cast<size_t>(q - p)));
    }
  } else {
    const size_t units = size / 2;
    size_t start = 0;
    std::string* out[] = {&first, &second};
    for (int t = 0; t < 2 && start <= units; ++t) {
      std::u16string text;
      size_t end = start;
      for (; end < units && (data[2 * end] | data[2 * end + 1]); ++end)
        text += static_cast<char16_t>(data[2 * end] | (data[2 * end + 1] << 8));
      *out[t] = FromHost(text, mode);
      if (end == units) break;
      both = false;
      start = end + 1;
    }
  }
  if (both) return {first, first};
  return {first, second};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zqn::xml::InitXmlEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool utf16 = data[0] & 1, withVersion = data[0] & 2;
  const int32_t mode = data[1] % kSituationCodes;
  const TTexts t = Split(data + 2, size - 2, utf16, mode);

  // The previous update counts only once it went through; a refused one is dropped and
  // the update comes without one.
  std::string prev;
  if (!t.Prev.empty() && Step(mode, t.Prev, std::string(), withVersion)) prev = zqn::PreviousUpdateText(t.Prev);
  const bool went = Step(mode, t.Update, prev, withVersion);
  if (!went && !prev.empty() && TakesPrevious(t.Update, t.Prev))
    Finding("the previous update broke an update that takes it:\n" + t.Prev, t.Update);
  return 0;
}
