// The replay's page.
#include "HtmlPage.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Text.h"
#include "XmlDocs.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

// XML_PARSE_NONET keeps libxml from fetching anything over the network, and the other two flags
// keep it from printing its complaints. A malformed text therefore shows only as a null document,
// which is what the callers test for.
const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// A null node, a missing attribute and an empty one all give "", so the result of Find can be
// passed in unchecked and callers test with empty(). xmlGetProp returns an allocated copy, which
// is taken over into the string and then freed here.
std::string Attr(xmlNodePtr n, const char* name) {
  if (!n) return "";
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// The type is tested first, so text and comment nodes never match by name. The comparison is
// case-sensitive: "discount" and "Discount" are different elements.
bool Named(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// The first element of that name at any depth below `n`, in document order.
xmlNodePtr Find(xmlNodePtr n, const char* name) {
  // `n` itself is not tested, and a null `n` gives null. Each child's subtree is searched before
  // its next sibling, which is what makes the result the first in document order.
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
    if (Named(c, name)) return c;
    if (xmlNodePtr f = Find(c, name)) return f;
  }
  return nullptr;
}

// Unlike Find and AnyBelow this looks at direct children only. A null `n` means no calls, so the
// result of Find can be handed over directly.
void ForEach(xmlNodePtr n, const char* name, const std::function<void(xmlNodePtr)>& f) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (Named(c, name)) f(c);
}

// Tests the elements at any depth below `n`, not `n` itself, and stops at the first that passes. A
// null `n` gives false.
bool AnyBelow(xmlNodePtr n, const std::function<bool(xmlNodePtr)>& test) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (test(c) || AnyBelow(c, test)) return true;
  }
  return false;
}

std::string Money(double v) {
  char b[32];
  // snprintf cuts the text at the buffer's size, so a huge amount is shortened, not written past
  // the end. 12.5 becomes "12.50".
  std::snprintf(b, sizeof(b), "%.2f", v);
  return b;
}

// Quantities the documents write with three decimals, shown without the trailing zeros.
std::string Quantity(const std::string& q) {
  std::string s = q;
  // Only a number with a point is trimmed; otherwise "10" would turn into "1". "0.500" becomes
  // "0.5", and "2.000" becomes "2." and then, without its point, "2".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A text such as ".000" is trimmed away completely; the original is shown then.
  return s.empty() ? q : s;
}

std::string Esc(const std::string& s) { return XmlEscape(s); }

struct TMark {
  const char* Word;
  const char* Label;
};
// The words have to match those Marks pushes. A word without a row here gets an empty label from
// MarkLabel.
const TMark kMarks[] = {{"void", "lines deleted or voided"},
                        {"bill-cancelled", "bill cancelled"},
                        {"receipt-deleted", "receipt deleted"},
                        {"discount", "discount"},
                        {"transfer", "order transfer"}};

// Each word occurs at most once and in a fixed order, whatever the order of the elements in the
// document. A null root, from an absent or malformed document, has no marks.
std::vector<std::string> Marks(xmlNodePtr root) {
  std::vector<std::string> m;
  if (!root) return m;
  // Any non-empty Void attribute counts, whatever its value; Overlay uses the same test for its
  // voided rows.
  if (AnyBelow(root, [](xmlNodePtr n) { return Named(n, "Delete") || (Named(n, "CheckLine") && !Attr(n, "Void").empty()); }))
    m.push_back("void");
  // These situations are told by the root element's own name, which AnyBelow would not look at. A
  // root has one name, so at most one of the three root tests can add a word.
  if (Named(root, "DeletePrecheck")) m.push_back("bill-cancelled");
  if (Named(root, "DeleteCheck")) m.push_back("receipt-deleted");
  if (AnyBelow(root, [](xmlNodePtr n) { return Named(n, "discount"); })) m.push_back("discount");
  if (Named(root, "OrderTransfer")) m.push_back("transfer");
  return m;
}

const char* MarkLabel(const std::string& word) {
  for (const TMark& k : kMarks)
    if (word == k.Word) return k.Label;
  return "";
}

// The overlay: what a camera picture would carry for this situation document.
std::string Overlay(xmlNodePtr root) {
  // `root` must not be null, because its name is read directly for the heading. The elements below
  // it may be missing: Find then gives null, and Attr and ForEach accept that.
  std::string h;
  xmlNodePtr sys = Find(root, "Sysparams");
  std::string time = Attr(sys, "Time");
  if (time.empty()) time = Attr(root, "Time");
  // The clock is what follows the first 'T': with the 'T' at index 10 it starts at index 11. A
  // value without a 'T' is shown whole.
  const size_t t = time.find('T');
  const std::string clock = t == std::string::npos ? time : time.substr(t + 1);
  std::string table = Attr(root, "Table");
  // A root without Table but with FromTable shows both tables; the escaped bytes are a right arrow
  // in UTF-8. Tables 5 and 7 give "5 → 7".
  if (table.empty() && !Attr(root, "FromTable").empty()) table = Attr(root, "FromTable") + " \xE2\x86\x92 " + Attr(root, "ToTable");
  xmlNodePtr waiter = Find(root, "Waiter");
  if (!waiter) waiter = Find(root, "FromWaiter");
  if (!waiter) waiter = Find(root, "LoginPerson");
  xmlNodePtr manager = Find(root, "Superlogin");
  h += "<div class=\"overlay\"><div class=\"ohead\"><span class=\"sit\">" + Esc(reinterpret_cast<const char*>(root->name)) +
       "</span><span class=\"time\">" + Esc(clock) + "</span></div>\n<div class=\"who\">";
  if (!table.empty()) h += "<span class=\"table\">" + Esc(table) + "</span> ";
  if (waiter) h += "<span class=\"waiter\">" + Esc(Attr(waiter, "Name")) + "</span> ";
  if (manager) h += "<span class=\"manager\">manager " + Esc(Attr(manager, "Name")) + "</span>";
  h += "</div>\n";
  std::string rows;
  xmlNodePtr lines = Find(root, "CheckLines");
  // CheckLine and Delete elements are taken in one pass, so a deleted line keeps its place among
  // the others. Without a CheckLines element the loop does not run.
  for (xmlNodePtr c = lines ? lines->children : nullptr; c; c = c->next) {
    const bool del = Named(c, "Delete");
    if (!Named(c, "CheckLine") && !del) continue;
    // atof gives 0 for a missing or non-numeric attribute, so such a line shows 0.00. Price 12.50
    // with Qnt 2.000 shows quantity 2 and sum 25.00.
    const double price = std::atof(Attr(c, "Price").c_str()), qnt = std::atof(Attr(c, "Qnt").c_str());
    const bool voided = !Attr(c, "Void").empty();
    // A Delete element is shown as deleted even if it also has a Void attribute.
    rows += std::string("<tr class=\"") + (del ? "deleted" : voided ? "voided" : "line") + "\"><td class=\"q\">" +
            Esc(Quantity(Attr(c, "Qnt"))) + "</td><td>" + Esc(Attr(c, "Name")) + (del ? " (deleted)" : voided ? " (voided)" : "") +
            "</td><td class=\"s\">" + Money(price * qnt) + "</td></tr>\n";
  }
  // Discount and payment sums are shown as the document writes them, without passing through
  // Money.
  ForEach(Find(root, "discounts"), "discount", [&](xmlNodePtr d) {
    rows += "<tr class=\"discount\"><td></td><td>" + Esc(Attr(d, "Name")) + "</td><td class=\"s\">" + Esc(Attr(d, "Sum")) +
            "</td></tr>\n";
  });
  ForEach(Find(root, "PayLines"), "Pay", [&](xmlNodePtr p) {
    rows += "<tr class=\"pay\"><td></td><td>" + Esc(Attr(p, "Name")) + "</td><td class=\"s\">" + Esc(Attr(p, "Sum")) +
            "</td></tr>\n";
  });
  if (!rows.empty()) h += "<table>" + rows + "</table>\n";
  // The total is the root's own Sum attribute; it is not added up from the rows above.
  if (!Attr(root, "Sum").empty()) h += "<div class=\"total\">total " + Esc(Attr(root, "Sum")) + "</div>\n";
  return h + "</div>\n";
}

// `title` goes into the page unescaped, so it has to be a literal that is valid HTML. The text is
// indented first and escaped afterwards, since IndentedXml needs real markup to work on. The
// details element folds without any script.
std::string DocumentBlock(const char* title, const std::string& text) {
  if (text.empty()) return std::string("<p class=\"none\">") + title + ": empty</p>\n";
  return std::string("<details><summary>") + title + "</summary><pre>" + Esc(IndentedXml(text)) + "</pre></details>\n";
}

// The class names must match those Overlay and HtmlPage write. The .card.undelivered and
// .card.dropped rules come after .card.marked with equal specificity, so their border colour wins
// on a card that has both classes; reordering them would change that.
const char kStyle[] =
    "body{font-family:sans-serif;background:#1d2127;color:#e8e8e8;margin:0;padding:16px}"
    "h1{font-size:20px;margin:0 0 12px}"
    ".timeline{display:grid;grid-template-columns:repeat(auto-fill,minmax(300px,1fr));gap:12px}"
    ".card{background:#2b3038;border-radius:6px;padding:8px;border-left:5px solid #4a90d9}"
    ".card.marked{border-left-color:#f0a020}.card.undelivered{border-left-color:#e03030;background:#4a2020}"
    ".card.dropped{border-left-color:#777;opacity:.8}"
    ".chead{font-size:12px;color:#aab;display:flex;justify-content:space-between}"
    ".camera{margin-top:6px;border-radius:4px;padding:8px;min-height:90px;"
    "background:linear-gradient(160deg,#56606b 0%,#3b434c 45%,#262b31 100%)}"
    ".overlay{background:rgba(0,0,0,.62);color:#fff;font-family:monospace;font-size:12px;padding:6px;border-radius:3px}"
    ".ohead{display:flex;justify-content:space-between;font-weight:bold;color:#ffe680}"
    ".who span{margin-right:6px}.manager{color:#ffb0b0}"
    ".overlay table{width:100%;border-collapse:collapse}.overlay td{padding:0 2px}"
    ".q{width:2.5em;text-align:right}.s{text-align:right}"
    "tr.deleted td,tr.voided td{color:#ff8080;text-decoration:line-through}tr.discount td{color:#9fe09f}"
    "tr.pay td{color:#a0c8ff}.total{text-align:right;font-weight:bold;border-top:1px solid #888;margin-top:2px}"
    ".marks{margin:6px 0 0;padding:0;list-style:none}.marks li{display:inline-block;background:#f0a020;color:#000;"
    "border-radius:3px;padding:1px 5px;margin:0 4px 2px 0;font-size:11px}"
    ".reason{color:#ffb0b0;font-size:12px;margin:6px 0}.reason li{margin-left:-20px}"
    "details{font-size:12px;margin-top:4px}pre{white-space:pre-wrap;background:#15181c;padding:6px;overflow:auto}"
    ".none{font-size:12px;color:#889;margin:4px 0}";

}  // namespace

// An empty or malformed text gives no marks and no error.
std::vector<std::string> LossPreventionMarks(const std::string& text) {
  xmlDocPtr d = text.empty() ? nullptr : xmlReadMemory(text.data(), static_cast<int>(text.size()), "send.xml", nullptr, kParseOptions);
  std::vector<std::string> m = d ? Marks(xmlDocGetRootElement(d)) : std::vector<std::string>();
  // The marks are string copies, so the document can be freed before they are returned.
  xmlFreeDoc(d);
  return m;
}

std::string HtmlPage(const std::vector<TOutcome>& outcomes, const std::string& heading) {
  // The content security policy lets the browser apply inline styles and nothing else. A script,
  // picture or outside font added to the page would not load unless the policy is changed too.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>" + Esc(heading) + "</title><style>" + kStyle + "</style></head>\n<body>\n<h1>" + Esc(heading) +
      "</h1>\n<div class=\"timeline\">\n";
  for (const TOutcome& o : outcomes) {
    const TTitleCommand* c = o.Command();
    // The document stays null when there is no command, when its text is empty or when it does not
    // parse. `root` is then null as well, which Marks accepts and the camera part below tests.
    xmlDocPtr d = c && !c->SendTitle.empty()
                      ? xmlReadMemory(c->SendTitle.data(), static_cast<int>(c->SendTitle.size()), "send.xml", nullptr, kParseOptions)
                      : nullptr;
    xmlNodePtr root = d ? xmlDocGetRootElement(d) : nullptr;
    const std::vector<std::string> marks = Marks(root);
    std::string cls = "card";
    if (o.State == TState::NotDelivered || o.State == TState::NotFed) cls += " undelivered";
    if (o.State == TState::Dropped) cls += " dropped";
    if (!marks.empty()) cls += " marked";
    // The words are joined with single spaces, for example "void discount", so that a selector can
    // match one word of data-marks.
    std::string markWords;
    for (const std::string& m : marks) markWords += (markWords.empty() ? "" : " ") + m;
    h += zqn::Format("<section class=\"%s\" id=\"u%u\" data-seq=\"%u\" data-situation=\"%d\" data-state=\"%s\" "
                     "data-marks=\"%s\">\n<div class=\"chead\"><span>%u &#183; situation %d</span><span>%s</span></div>\n",
                     cls, o.Seq, o.Seq, o.Update->Situation, StateWord(o.State), markWords, o.Seq, o.Update->Situation,
                     Esc(o.Update->Name));
    h += "<div class=\"camera\">";
    // There are three cases: a parsed document gets its overlay, a command without one gets the
    // placeholder, and an update without a command leaves the camera frame empty.
    if (root) {
      h += Overlay(root);
    } else if (c) {
      h += "<div class=\"overlay\"><div class=\"ohead\"><span class=\"sit\">(no situation document)</span></div></div>\n";
    }
    h += "</div>\n";
    if (!marks.empty()) {
      h += "<ul class=\"marks\">";
      for (const std::string& m : marks) h += "<li data-mark=\"" + m + "\">" + MarkLabel(m) + "</li>";
      h += "</ul>\n";
    }
    // Without a command there are no documents to open, so the card gives the reason and the error
    // lines instead. With one, both texts are shown even if the situation document did not parse.
    if (!c) {
      h += "<div class=\"reason\">" + Esc(o.Reason);
      if (!o.Errors.empty()) {
        h += "<ul>";
        for (const TErrorLine& e : o.Errors) h += zqn::Format("<li>error %d: %s</li>", e.Code, Esc(e.Message));
        h += "</ul>";
      }
      h += "</div>\n";
    } else {
      h += DocumentBlock("situation document", c->SendTitle) + DocumentBlock("ITV document", c->ItvTitle);
    }
    h += "</section>\n";
    // `root` points into this document, so it is freed only after its last use. A `continue` added
    // earlier in the loop body would leak it.
    xmlFreeDoc(d);
  }
  return h + "</div>\n</body></html>\n";
}

}  // namespace qx5host
