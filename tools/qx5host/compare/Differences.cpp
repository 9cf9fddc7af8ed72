// Listing the differences of two title documents.
#include "compare/Differences.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <vector>

#include "common/Xml.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

// Finds where two title documents differ by walking both trees in step. AllDifferences returns at
// once when the canonical forms are equal; otherwise it parses both texts, and Differences
// descends from the two roots. The path grows on the way down, and each finding goes to a
// TCollector, which keeps findings up to its limit and counts the rest. A side without a root
// element ends the comparison early with one difference for the whole document.
TDoc Parse(const std::string& text) { return TDoc(ParseXml(text, XML_PARSE_NOBLANKS)); }


std::string Content(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = Str(v);
  xmlFree(v);
  return s;
}

std::map<std::string, std::string> Attributes(xmlNodePtr n) {
  std::map<std::string, std::string> a;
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
      // Blank text must not count, or indentation on one side would shift the pairing by position.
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
  for (xmlNodePtr c = parent->children; c; c = c->next) {
    // Only elements of the same name are counted, from 1: among A, B, A the last is "A[2]" and the
    // middle one plain "B".
    if (c->type != XML_ELEMENT_NODE || !xmlStrEqual(c->name, child->name)) continue;
    ++count;
    if (c == child) index = count;
  }
  return count > 1 ? zqn::Format("%s[%d]", Str(child->name), index) : Str(child->name);
}

// Collects differences up to a limit and counts the rest.
struct TCollector {
  std::vector<TDifference>* Found;
  size_t Limit;
  size_t More = 0;
  void Add(const std::string& path, const std::string& left, const std::string& right) {
    if (Found->size() < Limit) {
      Found->push_back({false, path, left, right});
    } else {
      ++More;
    }
  }
};

void Differences(xmlNodePtr a, xmlNodePtr b, const std::string& path, TCollector* c) {
  // Nodes of another kind or name give one difference and are not descended into, so nothing below
  // them is listed.
  if (a->type != b->type || (a->type == XML_ELEMENT_NODE && !xmlStrEqual(a->name, b->name))) {
    c->Add(path, Describe(a), Describe(b));
    return;
  }
  if (a->type != XML_ELEMENT_NODE) {
    if (Content(a) != Content(b)) c->Add(path, Content(a), Content(b));
    return;
  }
  const std::map<std::string, std::string> aa = Attributes(a), ba = Attributes(b);
  for (const auto& [name, value] : aa) {
    auto it = ba.find(name);
    if (it == ba.end() || it->second != value) c->Add(path + "/@" + name, value, it == ba.end() ? "(none)" : it->second);
  }
  // Only attributes missing from a are left to report; changed ones were found by the loop above,
  // so none is listed twice.
  for (const auto& [name, value] : ba)
    if (!aa.count(name)) c->Add(path + "/@" + name, "(none)", value);
  const std::vector<xmlNodePtr> ac = Children(a), bc = Children(b);
  // Pairing by position means that one inserted element shifts those after it: X, Y against N, X,
  // Y gives X against N, Y against X, and nothing against Y.
  for (size_t i = 0; i < ac.size() || i < bc.size(); ++i) {
    if (i >= ac.size() || i >= bc.size()) {
      // The loop condition leaves at least one side with a child at i, so present is never out of
      // range.
      xmlNodePtr present = i < ac.size() ? ac[i] : bc[i];
      c->Add(path + "/" + Step(i < ac.size() ? a : b, present), i < ac.size() ? Describe(ac[i]) : "(none)",
             i < bc.size() ? Describe(bc[i]) : "(none)");
      continue;
    }
    // The names match or the call reports the mismatch at once, so the step can be taken from a's
    // side.
    Differences(ac[i], bc[i], path + "/" + Step(a, ac[i]), c);
  }
}

}  // namespace

std::vector<TDifference> AllDifferences(const std::string& left, const std::string& right, size_t limit, size_t* more) {
  std::vector<TDifference> found;
  *more = 0;
  if (CanonicalXml(left) == CanonicalXml(right)) return found;
  TDoc a = left.empty() ? nullptr : Parse(left), b = right.empty() ? nullptr : Parse(right);
  xmlNodePtr ra = a ? xmlDocGetRootElement(a.get()) : nullptr, rb = b ? xmlDocGetRootElement(b.get()) : nullptr;
  auto whole = [](const std::string& text, xmlNodePtr root) {
    return text.empty() ? std::string("(empty)") : root ? "<" + Str(root->name) + ">" : std::string("(not XML)");
  };
  if (!ra || !rb) return {{false, "/", whole(left, ra), whole(right, rb)}};
  TCollector c{&found, limit};
  Differences(ra, rb, "/" + Str(ra->name), &c);
  // Only what the walk leaves out differs (comments, processing instructions).
  if (found.empty() && c.More == 0) found.push_back({false, "/", "(outside the elements)", "(outside the elements)"});
  *more = c.More;
  return found;
}

}  // namespace qx5host
