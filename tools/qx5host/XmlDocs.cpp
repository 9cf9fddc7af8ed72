// Indenting, canonicalising and comparing title documents with libxml2.
#include "XmlDocs.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <vector>

#include "standart/Format.h"

namespace qx5host {

namespace {

// Dropping blank nodes matters twice: libxml2 can indent only where no text stands between
// elements, and differences in indentation do not count when comparing.
const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS;

// Ties the document to its pointer, so early returns release it. Nodes taken from it are valid
// only as long as the TDoc lives.
struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

// Gives an empty pointer when the text is not well-formed; callers test for that.
TDoc Parse(const std::string& text) {
  return TDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "title.xml", nullptr, kParseOptions));
}

std::string Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string Content(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = Str(v);
  xmlFree(v);
  return s;
}

std::map<std::string, std::string> Attributes(xmlNodePtr n) {
  std::map<std::string, std::string> a;
  // An attribute can be passed as a node because libxml2 gives both structures the same leading
  // fields. The map is sorted by name, so the order in the document has no influence.
  for (xmlAttrPtr p = n->properties; p; p = p->next) a[Str(p->name)] = Content(reinterpret_cast<xmlNodePtr>(p));
  return a;
}

// The children that count: elements and text that is not blank.
std::vector<xmlNodePtr> Children(xmlNodePtr n) {
  std::vector<xmlNodePtr> r;
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      r.push_back(c);
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // The parser keeps some blank text despite its option, so it is filtered again. Comments and
      // processing instructions are left out as well.
      if (!xmlIsBlankNode(c)) r.push_back(c);
    }
  }
  return r;
}

std::string Describe(xmlNodePtr n) {
  if (!n) return "(none)";
  if (n->type == XML_ELEMENT_NODE) return "<" + Str(n->name) + ">";
  return "\"" + Content(n) + "\"";
}

// The step of a child in a path: its name, with its position among siblings of that name
// when there are several.
std::string Step(xmlNodePtr parent, xmlNodePtr child) {
  if (child->type != XML_ELEMENT_NODE) return "text()";
  int index = 0, count = 0;
  // Runs through all siblings even after finding the child, since the total decides whether a
  // position is shown. Counting starts at 1: the second of two CheckLine elements is CheckLine[2],
  // a single one is just CheckLine.
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, child->name)) continue;
    ++count;
    if (c == child) index = count;
  }
  return count > 1 ? zqn::Format("%s[%d]", Str(child->name), index) : Str(child->name);
}

// Walks both trees together, depth first, and stops at the first difference: node kind and name,
// then attributes, then children. `d` is written only when the result is true.
bool FirstDifference(xmlNodePtr a, xmlNodePtr b, const std::string& path, TDifference* d) {
  if (a->type != b->type || (a->type == XML_ELEMENT_NODE && !xmlStrEqual(a->name, b->name))) {
    *d = {false, path, Describe(a), Describe(b)};
    return true;
  }
  if (a->type != XML_ELEMENT_NODE) {
    if (Content(a) == Content(b)) return false;
    *d = {false, path, Content(a), Content(b)};
    return true;
  }
  const std::map<std::string, std::string> aa = Attributes(a), ba = Attributes(b);
  for (const auto& [name, value] : aa) {
    auto it = ba.find(name);
    if (it == ba.end() || it->second != value) {
      *d = {false, path + "/@" + name, value, it == ba.end() ? "(none)" : it->second};
      return true;
    }
  }
  // The first loop has compared the shared names, so only attributes missing on the left are left
  // to find.
  for (const auto& [name, value] : ba) {
    if (!aa.count(name)) {
      *d = {false, path + "/@" + name, "(none)", value};
      return true;
    }
  }
  const std::vector<xmlNodePtr> ac = Children(a), bc = Children(b);
  // Runs to the longer list, so surplus children on either side are found after all pairs before
  // them proved equal.
  for (size_t i = 0; i < ac.size() || i < bc.size(); ++i) {
    if (i >= ac.size() || i >= bc.size()) {
      // The step is built from the parent that really has the child, because its position can be
      // counted only among its own siblings.
      xmlNodePtr present = i < ac.size() ? ac[i] : bc[i];
      *d = {false, path + "/" + Step(i < ac.size() ? a : b, present), i < ac.size() ? Describe(ac[i]) : "(none)",
            i < bc.size() ? Describe(bc[i]) : "(none)"};
      return true;
    }
    // Children are paired by position, not by name. With A, B on the left and A, X, B on the
    // right, the second pair is reported as B against X, under the left side's path.
    if (FirstDifference(ac[i], bc[i], path + "/" + Step(a, ac[i]), d)) return true;
  }
  return false;
}

}  // namespace

std::string IndentedXml(const std::string& text) {
  if (text.empty()) return text;
  TDoc doc = Parse(text);
  // Text that cannot be parsed is returned unchanged, so it can still be shown.
  if (!doc) return text;
  xmlChar* out = nullptr;
  int size = 0;
  // libxml2 allocates the buffer, and it is released below once copied. The final 1 turns
  // indenting on.
  xmlDocDumpFormatMemoryEnc(doc.get(), &out, &size, "UTF-8", 1);
  std::string r = out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(size)) : text;
  xmlFree(out);
  return r;
}

std::string CanonicalXml(const std::string& text) {
  if (text.empty()) return "";
  TDoc doc = Parse(text);
  if (!doc) return "(not XML)";
  xmlChar* out = nullptr;
  // The null node set means the whole document, and the 0 leaves comments out. A negative result
  // signals failure, so it is tested before it is used as a length.
  const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string c = n >= 0 && out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : "(no C14N)";
  xmlFree(out);
  return c;
}

TDifference CompareXml(const std::string& left, const std::string& right) {
  TDifference d;
  // Canonical forms settle equality first: attribute order and quote style do not count. The
  // untouched `d` is the answer for equal documents.
  if (CanonicalXml(left) == CanonicalXml(right)) return d;
  // Both documents are held until the function ends, because the walk works on their nodes. Empty
  // text is not parsed and gives a null root.
  TDoc a = left.empty() ? nullptr : Parse(left), b = right.empty() ? nullptr : Parse(right);
  xmlNodePtr ra = a ? xmlDocGetRootElement(a.get()) : nullptr, rb = b ? xmlDocGetRootElement(b.get()) : nullptr;
  auto whole = [](const std::string& text, xmlNodePtr root) {
    return text.empty() ? std::string("(empty)") : root ? "<" + Str(root->name) + ">" : std::string("(not XML)");
  };
  // Without two roots there is nothing to walk, so the documents are described as wholes: empty,
  // not XML, or by root element.
  if (!ra || !rb) return {false, "/", whole(left, ra), whole(right, rb)};
  if (!FirstDifference(ra, rb, "/" + Str(ra->name), &d)) {
    // Only what the walk leaves out differs (comments, processing instructions).
    d = {false, "/", "(outside the elements)", "(outside the elements)"};
  }
  return d;
}

}  // namespace qx5host
