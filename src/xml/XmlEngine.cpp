// The XML engine layer over libxml2 and libxslt (see XmlEngine.h).
#include "xml/XmlEngine.h"

#include "platform/processexit.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "xml/TitleTextWriter.h"

namespace zqn {
namespace xml {

// Turns text into libxml2 trees, runs compiled XSLT stylesheets over them and writes the results
// back as text. Parsing passes through one routine that collects errors in a per-parse state; the
// update path also refuses entities there, while stylesheets may use them. A compiled stylesheet
// is applied to a parsed document, and the result is checked for a single root before it is handed
// on. Documents and stylesheets own their libxml2 and libxslt objects, whereas elements are bare
// pointers into a document and must not outlive it. Failures surface as EXmlError once the C
// objects in hand are released.
const char kUtf8Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::string S(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Drops trailing spaces and control characters. The cast to unsigned char matters: where char is
// signed, the bytes of a UTF-8 letter are negative and would be cut off as if they were control
// characters.
std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// What a parse of untrusted text collects through its own context.
struct TParseState {
  // The first message of error level or worse, with its position; empty while there is none.
  std::string FirstError;
  // Why a hook stopped the parse; when set, it takes precedence over FirstError and over the parse
  // result.
  std::string Refusal;
};

// Works because libxml2 hands its parser context to the SAX callbacks as user data by default, and
// ParseWithContext stores the state in _private before it parses.
TParseState* StateOf(void* ctx) {
  return static_cast<TParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Keeps the first reason and stops the parser at once, so the rest of the text is not processed.
void Refuse(void* ctx, const std::string& why) {
  TParseState* st = StateOf(ctx);
  if (st->Refusal.empty()) st->Refusal = why;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

// Warnings are passed over, and only the first error is kept because later ones are often mere
// consequences of it. For parser errors libxml2 puts the column into int2.
void OnStructuredError(void* ctx, xmlErrorPtr err) {
  if (!err || err->level < XML_ERR_ERROR) return;
  TParseState* st = StateOf(ctx);
  if (!st->FirstError.empty()) return;
  char where[64];
  std::snprintf(where, sizeof where, " (line %d, column %d)", err->line, err->int2);
  // libxml2 messages end in a line break, which has to go before the position is appended.
  st->FirstError = TrimRight(err->message ? err->message : "unknown error") + where;
}

// Replaces the handler that would store the declaration in the document, so a declared entity is
// never available for expansion.
void OnEntityDecl(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(ctx, "declares the entity \"" + S(name) + "\"");
}

// Entities declared with NDATA arrive through a callback of their own, so the hook above does not
// see them.
void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
  Refuse(ctx, "declares the entity \"" + S(name) + "\"");
}

// Predefined entities such as &amp; and character references are delivered as plain characters, so
// they do not end up here and stay allowed.
void OnReference(void* ctx, const xmlChar* name) {
  Refuse(ctx, "refers to the undeclared entity \"" + S(name) + "\"");
}

// Looks at the finished tree, independently of the callbacks: general and parameter entities sit
// in separate tables, and either subset may be null.
bool DeclaresEntities(xmlDocPtr d) {
  for (xmlDtdPtr dtd : {d->intSubset, d->extSubset})
    if (dtd && (dtd->entities || dtd->pentities)) return true;
  return false;
}

// Parses with a context of its own; parse options are per call. hooks: refuse entities.
xmlDocPtr ParseWithContext(const std::string& text, const std::string& what, int options, bool refuseEntities) {
  InitXmlEngine();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw EXmlError(what + ": out of memory");
  TParseState st;
  // The state lives on this stack frame; the context that points to it is freed before the
  // function returns.
  ctxt->_private = &st;
  ctxt->sax->serror = OnStructuredError;
  if (refuseEntities) {
    ctxt->sax->entityDecl = OnEntityDecl;
    ctxt->sax->unparsedEntityDecl = OnUnparsedEntityDecl;
    ctxt->sax->reference = OnReference;
  }
  xmlDocPtr d = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options);
  xmlFreeParserCtxt(ctxt);
  // This test comes before the null check, since a stopped parse would otherwise be reported as
  // malformed XML. xmlFreeDoc accepts null.
  if (!st.Refusal.empty()) {
    xmlFreeDoc(d);
    throw EXmlError(what + " is refused: it " + st.Refusal + "; entities are not accepted");
  }
  if (!d) throw EXmlError(what + " is not well-formed XML: " + (st.FirstError.empty() ? "parse failed" : st.FirstError));
  if (refuseEntities && DeclaresEntities(d)) {
    xmlFreeDoc(d);
    throw EXmlError(what + " is refused: it declares entities; entities are not accepted");
  }
  return d;
}

// Forbids files and the network to every transformation; made once, then only read.
xsltSecurityPrefsPtr TransformSecurity() {
  struct THolder {
    xsltSecurityPrefsPtr p;
    THolder() : p(xsltNewSecurityPrefs()) {
      for (xsltSecurityOption o : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                   XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(p, o, xsltSecurityForbid);
    }
    ~THolder() {
      // The preferences serve all transformations of the process, so no transform context may free
      // them.
      if (!platform::ProcessEnding()) xsltFreeSecurityPrefs(p);  // see platform/processexit.h
    }
  };
  static THolder holder;
  return holder.p;
}

// libxslt reports one error in several printf-style fragments, which are joined here in the order
// they come.
void CollectTransformError(void* ctx, const char* msg, ...) {
  auto* out = static_cast<std::string*>(ctx);
  // The limit is tested before appending: at 4096 bytes one more fragment of up to 1023 still
  // fits, so the text ends at 5119 bytes at most.
  if (out->size() > 4096) return;
  char buf[1024];
  va_list ap;
  va_start(ap, msg);
  std::vsnprintf(buf, sizeof buf, msg, ap);
  va_end(ap);
  *out += buf;
}

// Makes each run of line breaks one space and drops leading breaks: "a\r\n\nb" becomes "a b".
// Other repeated spaces stay.
std::string OneLine(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      if (!r.empty() && r.back() != ' ') r += ' ';
    } else {
      r += c;
    }
  }
  return TrimRight(r);
}

// A null node means the whole document. XML_SAVE_AS_XML keeps the output XML even where the tree
// is marked as HTML.
std::string Save(xmlDocPtr d, xmlNodePtr node) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw EXmlError("out of memory while serialising");
  xmlSaveCtxtPtr sc = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
  if (!sc) {
    xmlBufferFree(buf);
    throw EXmlError("out of memory while serialising");
  }
  long rc = node ? xmlSaveTree(sc, node) : xmlSaveDoc(sc, d);
  // Closing flushes what the save context still holds, so the buffer may be read only after this.
  xmlSaveClose(sc);
  std::string r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  if (rc < 0) throw EXmlError("the document could not be serialised");
  return r;
}

}  // namespace

// Runs the global set-up of both libraries exactly once, even when several threads arrive
// together; the others wait until it is done.
void InitXmlEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xsltInit();
    TransformSecurity();
  });
}

// ---- TXmlElement --------------------------------------------------------------------

std::string TXmlElement::Name() const { return n_ ? S(n_->name) : std::string(); }

// An absent attribute and an empty one both give "". The value from libxml2 is an allocated copy
// that must be freed here.
std::string TXmlElement::Attribute(const std::string& name) const {
  if (!n_) return std::string();
  xmlChar* v = xmlGetNoNsProp(n_, X(name.c_str()));
  std::string r = S(v);
  xmlFree(v);
  return r;
}

void TXmlElement::SetAttributeLast(const std::string& name, const std::string& value) {
  if (!n_) throw EXmlError("no element to set the attribute \"" + name + "\" on");
  // xmlNewProp appends to the attribute list without looking for the name. Removing the old
  // attribute first avoids a duplicate and moves the name to the end: setting a on an element with
  // a, b leaves b, a.
  xmlUnsetNsProp(n_, nullptr, X(name.c_str()));
  if (!xmlNewProp(n_, X(name.c_str()), X(value.c_str())))
    throw EXmlError("the attribute \"" + name + "\" could not be set");
}

// The index counts from zero over element children, skipping text and comments. An index that is
// negative or too large gives an element without a node.
TXmlElement TXmlElement::ChildElement(int index) const {
  if (!n_) return TXmlElement();
  for (xmlNodePtr c = n_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && index-- == 0) return TXmlElement(c);
  return TXmlElement();
}

namespace {

// Calls piece(start, length) for each CDATA section of text: one section, or one ending
// right after "]]" of every "]]>" and the next starting with ">".
template <class F>
void ForEachCDataPiece(const std::string& text, F&& piece) {
  size_t start = 0;
  for (;;) {
    size_t p = text.find("]]>", start);
    // For "x]]>y" p is 1 and end is 3, so the pieces are "x]]" and ">y", and neither holds the
    // full terminator. Empty text still yields one empty piece.
    size_t end = p == std::string::npos ? text.size() : p + 2;
    piece(start, end - start);
    if (p == std::string::npos) break;
    start = end;
  }
}

}  // namespace

void TXmlElement::AppendCData(const std::string& text) {
  if (!n_) throw EXmlError("no element to add a CDATA section to");
  ForEachCDataPiece(text, [&](size_t start, size_t length) {
    // The node copies its bytes, so text need not outlive the call. Once xmlAddChild succeeds the
    // tree owns the node; until then it has to be freed here.
    xmlNodePtr sec = xmlNewCDataBlock(n_->doc, X(text.c_str() + start), static_cast<int>(length));
    if (!sec || !xmlAddChild(n_, sec)) {
      xmlFreeNode(sec);
      throw EXmlError("a CDATA section could not be added");
    }
  });
}

std::string CDataText(const std::string& text) {
  std::string r;
  AppendCDataText(text, r);
  return r;
}

void AppendCDataText(const std::string& text, std::string& out) {
  // The 12 bytes are the opening (9) and closing (3) marks of one section; every further split
  // adds 12 more.
  out.reserve(out.size() + text.size() + 12);
  ForEachCDataPiece(text, [&](size_t start, size_t length) {
    out += "<![CDATA[";
    out.append(text, start, length);
    out += "]]>";
  });
}

// ---- TXmlDocument -------------------------------------------------------------------

TXmlDocument::~TXmlDocument() { xmlFreeDoc(d_); }

TXmlDocument& TXmlDocument::operator=(TXmlDocument&& o) noexcept {
  // Without this test a self-assignment would free the tree and then keep the dangling pointer.
  if (this != &o) {
    xmlFreeDoc(d_);
    d_ = o.d_;
    o.d_ = nullptr;
  }
  return *this;
}

// No network; the text is UTF-8 whatever its declaration says. Short texts are kept
// inside their nodes (XML_PARSE_COMPACT): an update is mostly short texts, the white
// space between its elements and the values of its small elements, and each of them
// would be an allocation of its own to make and to free.
int UpdateParseOptions() { return XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT; }

TXmlDocument TXmlDocument::ParseUntrusted(const std::string& text, const std::string& what) {
  return TXmlDocument(ParseWithContext(text, what, UpdateParseOptions(), true));
}

TXmlDocument TXmlDocument::Copy() const {
  if (!d_) return TXmlDocument();
  // The 1 asks for a deep copy, so changes to the copy do not reach the original.
  xmlDocPtr c = xmlCopyDoc(d_, 1);
  if (!c) throw EXmlError("out of memory while copying a document");
  return TXmlDocument(c);
}

// A document that holds comments but no root element counts as empty too.
bool TXmlDocument::Empty() const { return !d_ || !xmlDocGetRootElement(d_); }

TXmlElement TXmlDocument::Root() const { return TXmlElement(d_ ? xmlDocGetRootElement(d_) : nullptr); }

std::string TXmlDocument::SaveTitleText() const {
  std::string text;
  SaveTitleText(text);
  return text;
}

void TXmlDocument::SaveTitleText(std::string& out) const {
  out.clear();
  if (Empty()) return;
  out += kUtf8Declaration;
  out += "\r\n";
  // The writer appends behind the declaration. If it meets a node it does not know, out holds a
  // partial text, which the next line replaces as a whole.
  if (AppendTitleNodes(d_, out)) return;
  out = ToCrLf(std::string(kUtf8Declaration) + "\n" + Save(d_, nullptr));
}

// Line ends stay as the serialiser writes them; there is no CR LF conversion here.
std::string TXmlDocument::SaveWithoutDeclaration() const {
  if (!d_) return std::string();
  return Save(d_, nullptr);
}

// ---- TXsltStylesheet ----------------------------------------------------------------

TXsltStylesheet::~TXsltStylesheet() { xsltFreeStylesheet(s_); }

std::shared_ptr<const TXsltStylesheet> TXsltStylesheet::Compile(const std::string& text, const std::string& what) {
  // The stylesheets are the library's own; internal entities are expanded as a
  // stylesheet author expects, the network stays closed.
  xmlDocPtr d = ParseWithContext(text, "The stylesheet " + what,
                                 XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOCDATA, false);
  xsltStylesheetPtr s = xsltNewStylesheet();
  if (!s) {
    xmlFreeDoc(d);
    throw EXmlError("The stylesheet " + what + ": out of memory");
  }
  // On failure the document stays with the caller unless the stylesheet took it.
  if (xsltParseStylesheetUser(s, d) != 0 || s->errors != 0) {
    // Read now, because s is freed before the message is built.
    int errors = s->errors;
    // With s->doc set, xsltFreeStylesheet frees d as well, and freeing it here too would be a
    // double free.
    if (s->doc == nullptr) xmlFreeDoc(d);
    xsltFreeStylesheet(s);
    throw EXmlError("The stylesheet " + what + " is not valid XSLT (" + std::to_string(errors) + " errors)");
  }
  // What libxslt strips before it starts (xsltApplyStripSpaces on the source) is the
  // stylesheet's only change to its input.
  bool strips = false;
  // Imported stylesheets count too, since their strip rules apply to the same input. stripSpaces
  // also records xsl:preserve-space names, so the answer can be true where nothing is stripped;
  // that costs the caller a needless copy, not a wrong result.
  for (xsltStylesheetPtr st = s; st && !strips; st = xsltNextImport(st)) strips = st->stripSpaces != nullptr || st->stripAll > 0;
  return std::shared_ptr<const TXsltStylesheet>(new TXsltStylesheet(s, what, strips));
}

// The input is not const because stripping edits it in place; a caller that needs it unchanged
// asks ChangesInput first and passes a copy.
TXmlDocument TXsltStylesheet::Apply(TXmlDocument& input) const {
  if (!input.Handle()) throw EXmlError("no input document for " + what_);
  xsltTransformContextPtr tc = xsltNewTransformContext(s_, input.Handle());
  if (!tc) throw EXmlError("The transformation with " + what_ + " could not start");
  std::string errors;
  xsltSetTransformErrorFunc(tc, &errors, CollectTransformError);
  // Has to precede the run, or the transformation would start without these restrictions.
  if (xsltSetCtxtSecurityPrefs(TransformSecurity(), tc) != 0) {
    xsltFreeTransformContext(tc);
    throw EXmlError("The transformation with " + what_ + " could not be secured");
  }
  xmlDocPtr res = xsltApplyStylesheetUser(s_, input.Handle(), nullptr, nullptr, nullptr, tc);
  // Also true when the stylesheet ends itself with a terminating xsl:message. The state must be
  // read before the context is freed.
  bool failed = tc->state != XSLT_STATE_OK;
  xsltFreeTransformContext(tc);
  // Takes ownership before the checks, so every throw below frees the result, a partial one
  // included.
  TXmlDocument out(res);
  if (failed || !res) {
    std::string m = OneLine(errors);
    throw EXmlError("The transformation with " + what_ + " failed" + (m.empty() ? std::string() : ": " + m));
  }
  int elements = 0;
  for (xmlNodePtr c = res->children, next; c; c = next) {
    // Fetched first, because c may be unlinked and freed in this round.
    next = c->next;
    if (c->type == XML_ELEMENT_NODE) ++elements;
    if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) continue;
    const std::string text = S(c->content);
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at == text.size()) {
      // White space beside the root says nothing, and written out it could not stand
      // there: a carriage return becomes a character reference, which no reader takes
      // outside the root element.
      xmlUnlinkNode(c);
      xmlFreeNode(c);
      continue;
    }
    // Built-in rules write the text of elements no template matches, typically when the
    // update's root is not the element the stylesheet expects.
    std::string shown = OneLine(text.substr(at, 60));
    throw EXmlError("The transformation with " + what_ + " produced text outside a root element (\"" + shown +
                    "\"), which is not a well-formed title document; check that the update's root element is the "
                    "one the stylesheet matches");
  }
  // No element at all is accepted: the result then reports Empty, and GetXml leaves its text "".
  if (elements > 1)
    throw EXmlError("The transformation with " + what_ + " produced " + std::to_string(elements) +
                    " root elements; a title document has one");
  return out;
}

// Each CR LF, lone CR or lone LF becomes one CR LF, so text already in that form is unchanged:
// "a\rb\r\nc\n" gives three line ends.
std::string ToCrLf(const std::string& text) {
  std::string r;
  r.reserve(text.size() + text.size() / 32 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      r += "\r\n";
      // Skips the LF of a pair, which would otherwise count as a second line end.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      r += "\r\n";
    } else {
      r += c;
    }
  }
  return r;
}

}  // namespace xml
}  // namespace zqn
