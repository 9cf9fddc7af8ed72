// The XML engine layer: parsing untrusted update text, compiled XSLT 1.0 stylesheets that
// several threads share read-only, attributes, CDATA sections and serialisation. Nothing
// here changes process-wide engine state: every setting is made per parse or per transform.
#pragma once

#include <memory>
#include <string>

#include "standart/stdtypes.h"

struct _xmlDoc;
struct _xmlNode;
struct _xsltStylesheet;

namespace zqn {
namespace xml {

// Any failure of the engine: a text that is not well-formed, a refused document, a
// stylesheet that does not compile, a transformation that stops with an error.
class EXmlError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EXmlError"; }
};

// Initialises the engine once per process; every function below calls it too, but the
// owner of a worker thread calls it before the thread starts.
void InitXmlEngine();

// The parse options of ParseUntrusted (libxml2's XML_PARSE_* flags), for programs that
// compare their own use of the engine with this layer's.
int UpdateParseOptions();

// The declaration every title document starts with.
extern const char kUtf8Declaration[];  // <?xml version="1.0" encoding="utf-8"?>

class TXmlElement {
 public:
  TXmlElement() = default;
  explicit TXmlElement(_xmlNode* n) : n_(n) {}
  explicit operator bool() const { return n_ != nullptr; }
  _xmlNode* Handle() const { return n_; }

  std::string Name() const;
  // The value of an attribute without namespace; "" when it is absent.
  std::string Attribute(const std::string& name) const;
  // Sets the attribute so that it comes after every attribute the element already has
  // (an attribute of that name is removed first).
  void SetAttributeLast(const std::string& name, const std::string& value);
  // The index-th child element (0-based), or an empty element.
  TXmlElement ChildElement(int index) const;
  // Appends text as CDATA sections: one section, or adjacent sections split inside every
  // "]]>" so that the text can never end its section early. Empty text gives one empty
  // section.
  void AppendCData(const std::string& text);

 private:
  _xmlNode* n_ = nullptr;
};

class TXmlDocument {
 public:
  TXmlDocument() = default;
  explicit TXmlDocument(_xmlDoc* d) : d_(d) {}
  ~TXmlDocument();
  TXmlDocument(TXmlDocument&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
  TXmlDocument& operator=(TXmlDocument&& o) noexcept;
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Parses text that came from outside (the till): no network, no DTD loading, no
  // entity expansion; a document that declares or references entities other than the
  // predefined ones is refused. what names the text in messages.
  static TXmlDocument ParseUntrusted(const std::string& text, const std::string& what);

  _xmlDoc* Handle() const { return d_; }
  // A deep copy.
  TXmlDocument Copy() const;
  // True when the document has no root element.
  bool Empty() const;
  TXmlElement Root() const;

  // The title document text: kUtf8Declaration alone on the first line, then the
  // document's nodes, every line ended by CR LF. "" for an empty document.
  std::string SaveTitleText() const;
  // The same into out, which keeps its memory for the next document.
  void SaveTitleText(std::string& out) const;
  // The document's nodes exactly as they stand, without declaration and without added
  // white space (a line break follows each top-level node, as the engine writes it).
  std::string SaveWithoutDeclaration() const;

 private:
  _xmlDoc* d_ = nullptr;
};

// A compiled stylesheet. Once compiled it is only read, so one instance may be applied
// by several threads at once.
class TXsltStylesheet {
 public:
  ~TXsltStylesheet();
  TXsltStylesheet(const TXsltStylesheet&) = delete;
  TXsltStylesheet& operator=(const TXsltStylesheet&) = delete;

  // Compiles stylesheet text (trusted: a resource of the library). Raises EXmlError.
  static std::shared_ptr<const TXsltStylesheet> Compile(const std::string& text, const std::string& what);

  // True when applying the stylesheet changes its input: it strips white space from the
  // source (xsl:strip-space, in itself or a stylesheet it imports). Found at compilation.
  bool ChangesInput() const { return changesInput_; }

  // Applies the stylesheet to the root element of input. Unless ChangesInput(), the input
  // comes back as it was (the engine numbers its elements in document order, the same
  // numbers every time) and may be given to further transformations. The result has at
  // most one root element (an empty result when the stylesheet made none, or nothing but
  // white space); a result with two top-level elements, with text other than white space
  // beside or without its element, or a transformation that reports an error, raises
  // EXmlError.
  TXmlDocument Apply(TXmlDocument& input) const;

 private:
  TXsltStylesheet(_xsltStylesheet* s, std::string what, bool changesInput)
      : s_(s), what_(std::move(what)), changesInput_(changesInput) {}
  _xsltStylesheet* s_;
  std::string what_;
  bool changesInput_;
};

// The CDATA sections that AppendCData makes of text, as the serialiser writes them, for
// text that comes from the engine's own serialiser (UTF-8 without NUL).
std::string CDataText(const std::string& text);
// The same appended to out.
void AppendCDataText(const std::string& text, std::string& out);

// LF and lone CR line ends become CR LF.
std::string ToCrLf(const std::string& text);

}  // namespace xml
}  // namespace zqn
