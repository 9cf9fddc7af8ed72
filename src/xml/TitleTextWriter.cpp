// The title document writer of the XML engine layer (see TitleTextWriter.h).
#include "xml/TitleTextWriter.h"

#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

namespace zqn {
namespace xml {

namespace {

// What the serialiser puts in place of a byte of text or of an attribute value: the
// reference, "\n" for a line break, null for the byte itself. The end of the text stops
// every scan: its entry is not null.
struct TEscapes {
  const char* For[256];
};

constexpr TEscapes MakeEscapes(bool attribute) {
  TEscapes e{};
  e.For[0] = "";
  e.For[static_cast<unsigned char>('\n')] = attribute ? "&#10;" : "\n";
  e.For[static_cast<unsigned char>('\r')] = "&#13;";
  e.For[static_cast<unsigned char>('&')] = "&amp;";
  e.For[static_cast<unsigned char>('<')] = "&lt;";
  e.For[static_cast<unsigned char>('>')] = "&gt;";
  if (attribute) {
    e.For[static_cast<unsigned char>('\t')] = "&#9;";
    e.For[static_cast<unsigned char>('"')] = "&quot;";
  }
  return e;
}

constexpr TEscapes kTextEscapes = MakeEscapes(false);
constexpr TEscapes kAttributeEscapes = MakeEscapes(true);

// Writes the title document text straight into its final form: the bytes the engine's
// serialiser writes for a document without declaration, with every line end as CR LF.
// It knows the nodes that title documents are made of: elements and attributes without
// namespaces, text (escaped or not), comments. Append reports any other node, and the
// caller serialises that document with the engine instead.
class TTitleTextWriter {
 public:
  TTitleTextWriter(xmlDocPtr d, std::string& out) : d_(d), out_(out) {}

  bool Append() {
    // A document of another kind, or a serialiser told to write empty elements in two
    // tags, is the engine's to write.
    if (d_->type != XML_DOCUMENT_NODE || xmlSaveNoEmptyTags) return false;
    // The bytes go straight into the string's memory, which is as large as its capacity
    // until the end.
    const size_t used = out_.size();
    out_.resize(std::max(out_.capacity(), used + 4096));
    at_ = &out_[used];
    end_ = &out_[0] + out_.size();
    bool known = true;
    for (xmlNodePtr top = d_->children; top && known; top = top->next) {
      known = Node(top);
      LineEnd();  // the serialiser ends every top-level node with a line break
    }
    out_.resize(static_cast<size_t>(at_ - out_.data()));
    return known;
  }

 private:
  // The node and everything below it, depth first without recursion.
  bool Node(xmlNodePtr top) {
    xmlNodePtr cur = top;
    for (;;) {
      switch (cur->type) {
        case XML_ELEMENT_NODE:
          if (cur->ns || cur->nsDef) return false;
          Markup("<");
          Markup(cur->name);
          for (xmlAttrPtr a = cur->properties; a; a = a->next) {
            if (a->ns || a->doc != d_) return false;
            Markup(" ");
            Markup(a->name);
            Markup("=\"");
            for (xmlNodePtr t = a->children; t; t = t->next) {
              if (t->type != XML_TEXT_NODE) return false;
              Escaped(t->content, kAttributeEscapes);
            }
            Markup("\"");
          }
          if (!cur->children) {
            Markup("/>");
            break;
          }
          Markup(">");
          cur = cur->children;
          continue;
        case XML_TEXT_NODE:
          // Text written without escaping (disable-output-escaping) carries this name.
          if (cur->name == xmlStringTextNoenc)
            Raw(cur->content);
          else
            Escaped(cur->content, kTextEscapes);
          break;
        case XML_COMMENT_NODE:
          if (cur->content) {
            Markup("<!--");
            Raw(cur->content);
            Markup("-->");
          }
          break;
        default:
          return false;
      }
      // On to the next node, closing every element that ends here.
      while (cur != top && !cur->next) {
        cur = cur->parent;
        Markup("</");
        Markup(cur->name);
        Markup(">");
      }
      if (cur == top) return true;
      cur = cur->next;
    }
  }

  void Put(const char* s, size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) Grow(n);
    std::memcpy(at_, s, n);
    at_ += n;
  }
  void Grow(size_t n) {
    const size_t used = static_cast<size_t>(at_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + n));
    at_ = &out_[used];
    end_ = &out_[0] + out_.size();
  }

  template <size_t N>
  void Markup(const char (&s)[N]) {
    Put(s, N - 1);
    afterCr_ = false;
  }
  void Markup(const char* s) {
    Put(s, std::strlen(s));
    afterCr_ = false;
  }
  void Markup(const xmlChar* s) { Markup(reinterpret_cast<const char*>(s)); }

  // A line break of the serialiser: CR LF, or nothing when it follows a CR that already
  // became CR LF (the two are one line end).
  void LineEnd() {
    if (!afterCr_) Put("\r\n", 2);
    afterCr_ = false;
  }

  void Escaped(const xmlChar* s, const TEscapes& escapes) {
    if (!s) return;
    const char* p = reinterpret_cast<const char*>(s);
    for (;;) {
      const char* run = p;
      while (!escapes.For[static_cast<unsigned char>(*p)]) ++p;
      if (p != run) {
        Put(run, static_cast<size_t>(p - run));
        afterCr_ = false;
      }
      if (!*p) return;
      const char* e = escapes.For[static_cast<unsigned char>(*p)];
      if (e[0] == '\n')
        LineEnd();
      else
        Markup(e);
      ++p;
    }
  }

  // Content written as it stands: LF, CR LF and a lone CR each end a line.
  void Raw(const xmlChar* s) {
    if (!s) return;
    const char* p = reinterpret_cast<const char*>(s);
    for (;;) {
      const char* run = p;
      while (*p && *p != '\r' && *p != '\n') ++p;
      if (p != run) {
        Put(run, static_cast<size_t>(p - run));
        afterCr_ = false;
      }
      if (!*p) return;
      if (*p == '\n') {
        LineEnd();
      } else {
        Put("\r\n", 2);
        afterCr_ = true;
      }
      ++p;
    }
  }

  xmlDocPtr d_;
  std::string& out_;
  char* at_ = nullptr;   // where the next byte goes
  char* end_ = nullptr;  // the end of the string's memory
  bool afterCr_ = false;  // the last bytes written are a CR of the content made CR LF
};

}  // namespace

bool AppendTitleNodes(xmlDocPtr d, std::string& out) { return TTitleTextWriter(d, out).Append(); }

}  // namespace xml
}  // namespace zqn
