// The replay's page.
#include "page/HtmlPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "common/Text.h"
#include "common/Xml.h"
#include "standart/Format.h"

using zqn::Format;

namespace qx5host {

namespace {

// An attribute that reads as empty counts as 0 here, so code that must tell a missing amount from
// a zero one tests the text itself, as AddsUp and MoneyRows do with Sum. atof follows the C
// locale's decimal separator, so the documents' decimal points need a locale that uses a point.
double Number(xmlNodePtr n, const char* name) { return std::atof(AttrOf(n, name).c_str()); }

// Quantities the documents write with three decimals, shown without the trailing zeros.
std::string Quantity(const std::string& q) {
  std::string s = q;
  // Only text with a decimal point is trimmed, or "10" would turn into "1". "1.500" becomes "1.5";
  // "2.000" loses its zeros to become "2.", and then the bare point.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // Text such as ".000" is trimmed down to nothing; the quantity is then shown as it was written.
  return s.empty() ? q : s;
}

std::string Esc(const std::string& s) { return XmlEscape(s); }

// Text inside an element: only the two characters that would start markup are replaced,
// which keeps the documents' XML on the page at little more than its own size.
std::string TextEsc(const std::string& s) {
  std::string r;
  // The extra eighth is room for the replacements; a text with more of them only costs a
  // reallocation.
  r.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    // Quotes pass through unchanged, so the result fits between tags but not inside an attribute
    // value; Esc is the one for other places.
    if (c == '<') r += "&lt;";
    else if (c == '&') r += "&amp;";
    else r += c;
  }
  return r;
}

// Word is the key that events are matched by and that goes into the data-mark and data-marks
// attributes; Label is what a reader of the page sees.
struct TMark {
  const char* Word;
  const char* Label;
};
// The order here is the order in which marks appear on cards and in the index. Marks drops a word
// that has no row here, so a new kind of event needs one. Words and labels go into the HTML
// unescaped and must stay free of markup characters; the style sheet also selects on the word
// "differs".
const TMark kMarks[] = {{"void", "lines deleted or voided"},
                        {"bill-cancelled", "bill cancelled"},
                        {"receipt-deleted", "receipt deleted"},
                        {"discount", "discount"},
                        {"transfer", "order transfer"},
                        {"prepayment", "receipt with a prepayment"},
                        {"paid-short", "receipt paid short of its total"},
                        {"drawer-no-sale", "drawer opened with no receipt in the minute before"},
                        {"mismatch", "lines and discounts do not make the total"},
                        {"differs", "differs from the compared replay"}};

// Whether the document's lines and discounts make its total; `made` is set to what they
// make. A document without lines (a deleted receipt's) or without a total has nothing to
// add up.
bool AddsUp(xmlNodePtr root, double* made) {
  *made = 0;
  xmlNodePtr list = FindElement(root, "CheckLines");
  // With nothing to compare, the answer is true and `made` stays 0, so no mismatch is reported.
  if (!list || AttrOf(root, "Sum").empty()) return true;
  // Discounts are added, not subtracted, so a reduction has to carry its own minus sign: 2 at
  // 150.00 with a discount of -30.00 makes 270.00.
  for (xmlNodePtr c : ChildElements(list, "CheckLine")) *made += Number(c, "Price") * Number(c, "Qnt");
  for (xmlNodePtr d : ChildElements(FindElement(root, "discounts"), "discount")) *made += Number(d, "Sum");
  // Half a cent absorbs the rounding of binary fractions, while a real difference of 0.01 still
  // fails.
  return std::fabs(*made - Number(root, "Sum")) < 0.005;
}

// The card's marks in the order of kMarks: those of the document itself, and the events
// the summary found at this update.
std::vector<std::string> Marks(xmlNodePtr root, const std::vector<std::string>& events) {
  // A copy, so that the document's own marks can be added without touching the summary's list.
  std::vector<std::string> found = events;
  double made = 0;
  if (IsElement(root, "DeletePrecheck")) found.push_back("bill-cancelled");
  if (IsElement(root, "DeleteCheck")) found.push_back("receipt-deleted");
  if (IsElement(root, "OrderTransfer")) found.push_back("transfer");
  // An update without a situation document has no root and so cannot be marked as a mismatch.
  if (root && !AddsUp(root, &made)) found.push_back("mismatch");
  std::vector<std::string> m;
  // Walking the table rather than the found words both sorts and removes duplicates: events
  // "differs" and "void" on a document that does not add up give "void", "mismatch", "differs".
  for (const TMark& k : kMarks)
    if (std::find(found.begin(), found.end(), k.Word) != found.end()) m.push_back(k.Word);
  return m;
}

const char* MarkLabel(const std::string& word) {
  for (const TMark& k : kMarks)
    if (word == k.Word) return k.Label;
  // Words that come out of Marks are taken from kMarks and do find a label; the empty text covers
  // any other word.
  return "";
}

// Why and by whom lines were voided, from the ITV document's voids: "Guest changed mind
// (Greta Holm)" by the line's code and name.
std::string VoidReasons(xmlNodePtr itv, const std::string& code, const std::string& name) {
  std::string reasons;
  // A std::function rather than a plain lambda, because the walk calls itself by name.
  std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
    // A null node has no children to visit, so an update without an ITV document simply yields no
    // reasons.
    for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next) {
      // Other elements are only passed through, so order lines are found at whatever depth they
      // lie; a line itself is not searched for further lines.
      if (!IsElement(c, "CheckLine")) {
        walk(c);
        continue;
      }
      // Takes the first direct child of that name and looks no deeper. This matters for item_name,
      // which a void has for its reason and its Cashier has for the person: a deeper search could
      // return the wrong one.
      auto text = [](xmlNodePtr e, const char* child) {
        xmlNodePtr x = nullptr;
        for (xmlNodePtr k = e ? e->children : nullptr; k && !x; k = k->next)
          if (IsElement(k, child)) x = k;
        // xmlNodeGetContent returns a copy that the caller owns, hence the xmlFree below. A
        // missing child leaves a null pointer, which is turned into "" because a std::string
        // cannot be built from null.
        xmlChar* v = x ? xmlNodeGetContent(x) : nullptr;
        std::string s = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return s;
      };
      // Code and name must both match. All lines that match contribute, so their reasons end up in
      // one list separated by "; ".
      if (text(c, "item_code") != code || text(c, "item_name") != name) continue;
      for (xmlNodePtr v : ChildElements(FindElement(c, "Voids"), "Void")) {
        const std::string who = text(FindElement(v, "Cashier"), "item_name");
        reasons += (reasons.empty() ? "" : "; ") + text(v, "item_name") + (who.empty() ? "" : " (" + who + ")");
      }
    }
  };
  walk(itv);
  return reasons;
}

// The three cell texts are escaped here, so callers pass them plain; escaping them beforehand
// would show the entities on the page. The class is written as it is and must match a selector in
// kStyle.
std::string Row(const char* cls, const std::string& q, const std::string& what, const std::string& sum) {
  return std::string("<tr class=\"") + cls + "\"><td class=\"q\">" + Esc(q) + "</td><td>" + Esc(what) +
         "</td><td class=\"s\">" + Esc(sum) + "</td></tr>\n";
}

// The order's lines: what is left of each counts, a voided quantity is shown with its
// reason, and the deleted twin of a change is struck through without counting.
std::string LineRows(xmlNodePtr root, xmlNodePtr itv) {
  std::string rows;
  xmlNodePtr list = FindElement(root, "CheckLines");
  // Walks all children instead of asking for one element name, so that the deleted lines keep
  // their place among the others.
  for (xmlNodePtr c = list ? list->children : nullptr; c; c = c->next) {
    if (IsElement(c, "Delete")) {
      rows += Row("deleted", Quantity(AttrOf(c, "Qnt")), AttrOf(c, "Name") + " (taken off)",
                  Money(Number(c, "Price") * Number(c, "Qnt")));
      continue;
    }
    if (!IsElement(c, "CheckLine")) continue;
    // The same Price times Qnt that AddsUp sums, so the amounts shown are the ones the total is
    // checked against.
    rows += Row("line", Quantity(AttrOf(c, "Qnt")), AttrOf(c, "Name"), Money(Number(c, "Price") * Number(c, "Qnt")));
    // Void only adds a note below the line; it is not subtracted from Qnt or from the amount.
    if (!AttrOf(c, "Void").empty()) {
      const std::string reasons = VoidReasons(itv, AttrOf(c, "Code"), AttrOf(c, "Name"));
      const std::string voided = Quantity(AttrOf(c, "Void")) + " voided";
      rows += Row("voidnote", "", voided + (reasons.empty() ? "" : ": " + reasons), "");
    }
  }
  return rows;
}

// Discounts, the total, and the payments and prepayments against it.
std::string MoneyRows(xmlNodePtr root) {
  std::string rows;
  double paid = 0, made = 0;
  for (xmlNodePtr d : ChildElements(FindElement(root, "discounts"), "discount"))
    rows += Row("discount", "", AttrOf(d, "Name"), AttrOf(d, "Sum"));
  // Tells a missing total from a total of zero: without one there is neither a total row nor
  // anything still to pay.
  const bool hasTotal = !AttrOf(root, "Sum").empty();
  const double total = Number(root, "Sum");
  if (hasTotal) {
    rows += Row("total", "", "total", AttrOf(root, "Sum"));
    // AddsUp is called for its side result as well: it fills `made`, which the row then shows.
    if (!AddsUp(root, &made)) rows += Row("mismatch", "", "the lines and discounts make " + Money(made), "");
  }
  xmlNodePtr pays = FindElement(root, "PayLines");
  for (xmlNodePtr p = pays ? pays->children : nullptr; p; p = p->next) {
    // Prepayments count towards the paid amount just as payments do and differ only in their label
    // and class.
    const bool pre = IsElement(p, "PrePay");
    if (!pre && !IsElement(p, "Pay")) continue;
    paid += Number(p, "Sum");
    rows += Row(pre ? "prepay" : "pay", "", AttrOf(p, "Name") + (pre ? " (prepayment)" : ""), AttrOf(p, "Sum"));
  }
  // An order with no payments gets neither row, so an open bill is not shown as owing. With a
  // total of 500.00, a prepayment of 200.00 and a payment of 150.00, the rows say 350.00 paid and
  // 150.00 still to pay. Paying more than the total adds no row.
  if (paid != 0) {
    rows += Row("paid", "", "paid", Money(paid));
    if (hasTotal && total - paid >= 0.005) rows += Row("due", "", "still to pay", Money(total - paid));
  }
  return rows;
}

// The overlay: what a camera picture would carry for this situation document.
std::string Overlay(xmlNodePtr root, xmlNodePtr itv) {
  xmlNodePtr sys = FindElement(root, "Sysparams");
  std::string time = AttrOf(sys, "Time");
  // The time in Sysparams is preferred; the root's own is used only when that one is empty.
  if (time.empty()) time = AttrOf(root, "Time");
  const size_t t = time.find('T');
  // Keeps what follows the T of a date and time; text without a T is shown whole.
  const std::string clock = t == std::string::npos ? time : time.substr(t + 1);
  std::string table = AttrOf(root, "Table");
  // A transfer names two tables instead of one and is shown as source, arrow, destination. The
  // arrow is written as UTF-8 bytes, which the page's declared charset fits.
  if (table.empty() && !AttrOf(root, "FromTable").empty())
    table = AttrOf(root, "FromTable") + " \xE2\x86\x92 " + AttrOf(root, "ToTable");
  xmlNodePtr waiter = FindElement(root, "Waiter");
  // The first person found is shown, in this order: the waiter, the waiter an order is transferred
  // from, the person logging in.
  if (!waiter) waiter = FindElement(root, "FromWaiter");
  if (!waiter) waiter = FindElement(root, "LoginPerson");
  xmlNodePtr manager = FindElement(root, "Superlogin");
  std::string h = "<div class=\"overlay\"><div class=\"ohead\"><span class=\"sit\">" + Esc(NameOf(root)) +
                  "</span><span class=\"time\">" + Esc(clock) + "</span></div>\n<div class=\"who\">";
  if (!table.empty()) h += "<span class=\"table\">" + Esc(table) + "</span> ";
  if (waiter) h += "<span class=\"waiter\">" + Esc(AttrOf(waiter, "Name")) + "</span> ";
  if (manager) h += "<span class=\"manager\">manager " + Esc(AttrOf(manager, "Name")) + "</span>";
  h += "</div>\n";
  std::string rows = LineRows(root, itv) + MoneyRows(root);
  if (!rows.empty()) h += "<table>" + rows + "</table>\n";
  return h + "</div>\n";
}

std::string DocumentBlock(const char* title, const std::string& text) {
  // The title goes in unescaped, so it has to be fixed text from this code; only the document's
  // text is escaped.
  if (text.empty()) return std::string("<p class=\"none\">") + title + ": empty</p>\n";
  return std::string("<p class=\"doc\">") + title + "</p><pre>" + TextEsc(IndentedXml(text)) + "</pre>\n";
}

// The class names here are the ones that Row, Overlay, CardData and Card write; renaming one means
// changing both sides. The rules must not refer to outside fonts or pictures, since the page's own
// content policy blocks them.
const char kStyle[] =
    "body{font-family:sans-serif;background:#1d2127;color:#e8e8e8;margin:0;padding:16px}"
    "h1{font-size:20px;margin:0 0 4px}.source{font-size:13px;color:#aab;margin:0 0 12px}a{color:#9cf}"
    "h2{font-size:16px;margin:16px 0 6px}"
    ".figures{border-collapse:collapse;font-size:12px;margin-bottom:8px}.figures td,.figures th{padding:1px 8px;"
    "text-align:left;border-bottom:1px solid #333}.figures .n{text-align:right}"
    ".index{border-collapse:collapse;font-size:12px;margin-bottom:0;table-layout:fixed;width:100%}.index td{padding:0 8px}"
    ".index col.u{width:5em}.index col.t{width:6em}.index col.s{width:5em}.index col.o{width:9em}.index col.m{width:6em}"
    // A browser lays out only the parts of a long page in view: each block of the index
    // and each card is skipped until it is scrolled to, so a day's page opens at once.
    ".rows{content-visibility:auto;contain-intrinsic-size:auto 1500px}"
    ".card{content-visibility:auto;contain-intrinsic-size:auto 260px}"
    ".index tr.marked td{color:#f0a020}.index tr.undelivered td{color:#ff8080}"
    ".timeline{margin-top:16px;display:grid;grid-template-columns:repeat(auto-fill,minmax(300px,1fr));gap:12px}"
    ".card{background:#2b3038;border-radius:6px;padding:8px;border-left:5px solid #4a90d9}"
    ".card.marked{border-left-color:#f0a020}.card.undelivered{border-left-color:#e03030;background:#4a2020}"
    ".card.dropped{border-left-color:#777;opacity:.8}.card.differs{outline:2px solid #d070ff}"
    ".chead{font-size:12px;color:#aab;display:flex;justify-content:space-between}"
    ".camera{margin-top:6px;border-radius:4px;padding:8px;min-height:90px;"
    "background:linear-gradient(160deg,#56606b 0%,#3b434c 45%,#262b31 100%)}"
    ".overlay{background:rgba(0,0,0,.62);color:#fff;font-family:monospace;font-size:12px;padding:6px;border-radius:3px}"
    ".ohead{display:flex;justify-content:space-between;font-weight:bold;color:#ffe680}"
    ".who span{margin-right:6px}.manager{color:#ffb0b0}"
    ".overlay table{width:100%;border-collapse:collapse}.overlay td{padding:0 2px}"
    ".q{width:2.5em;text-align:right}.s{text-align:right}"
    "tr.deleted td{color:#ff8080;text-decoration:line-through}tr.voidnote td{color:#ff9090;font-style:italic}"
    "tr.discount td{color:#9fe09f}tr.total td{font-weight:bold;border-top:1px solid #888}"
    "tr.mismatch td,tr.due td{color:#ff6060;font-weight:bold}"
    "tr.pay td,tr.prepay td{color:#a0c8ff}tr.paid td{border-top:1px dotted #678;color:#a0c8ff}"
    ".marks{margin:6px 0 0;padding:0;list-style:none}.marks li{display:inline-block;background:#f0a020;color:#000;"
    "border-radius:3px;padding:1px 5px;margin:0 4px 2px 0;font-size:11px}.marks li[data-mark=differs]{background:#d070ff}"
    ".reason,.differences{color:#ffb0b0;font-size:12px;margin:6px 0}.reason li{margin-left:-20px}"
    ".differences{color:#e0b0ff}.note{font-size:12px;color:#ffe680}"
    "details{font-size:12px;margin-top:4px}pre{white-space:pre-wrap;background:#15181c;padding:6px;overflow:auto}"
    ".doc{margin:4px 0 0}.none{font-size:12px;color:#889;margin:4px 0}";

// The rows of one block of the index, and the table each block begins.
const size_t kIndexBlock = 100;
// Leaves both the table and the surrounding block open; HtmlPage closes them. The six columns must
// match the cells of IndexRow, and their fixed widths keep the separate tables aligned as if they
// were one.
const char kIndexTable[] =
    "<table class=\"index\"><colgroup><col class=\"u\"><col class=\"t\"><col class=\"s\"><col class=\"o\">"
    "<col class=\"m\"><col></colgroup><tr><th>update</th><th>time</th><th>situation</th><th>table</th><th>total</th>"
    "<th>marks</th></tr>\n";

// The target is the id that Card gives its section: 17 links to "#u17".
std::string CardLink(unsigned seq) { return Format("<a href=\"#u%u\">%u</a>", seq, seq); }

// Always gives three cells: count, sum and links. At most 12 cards are linked, so a figure with 15
// shows 12 links and an ellipsis, while the count stays complete. A figure without a sum leaves
// its cell blank instead of showing zero.
std::string FigureCell(const TFigure& f) {
  std::string links;
  for (size_t i = 0; i < f.Seqs.size() && i < 12; ++i) links += (i ? " " : "") + CardLink(f.Seqs[i]);
  if (f.Seqs.size() > 12) links += " &#8230;";
  return Format("<td class=\"n\">%u</td><td class=\"n\">%s</td><td>%s</td>", static_cast<unsigned>(f.Count),
                f.HasSum ? Money(f.Sum) : std::string(), links);
}

std::string PersonTable(const std::string& heading, const TPersonFigures& p) {
  std::string rows;
  // Each row of kFigureRows holds a pointer to a member of TPersonFigures, so one loop covers all
  // fixed figures; those with a count of zero are left out.
  for (const TFigureRow& row : kFigureRows)
    if ((p.*row.Member).Count)
      rows += std::string("<tr><td>") + row.Label + "</td>" + FigureCell(p.*row.Member) + "</tr>";
  for (const auto& [kind, f] : p.Payments) rows += "<tr><td>paid " + Esc(kind) + "</td>" + FigureCell(f) + "</tr>";
  // Without any rows the whole table is dropped, heading included, so callers need not check
  // first.
  if (rows.empty()) return "";
  return "<table class=\"figures\"><tr><th>" + Esc(heading) +
         "</th><th class=\"n\">count</th><th class=\"n\">sum</th><th>cards</th></tr>" + rows + "</table>\n";
}

std::string SummaryBlock(const TSummary& s) {
  // The third heading is blank because FigureCell writes a sum cell for situations too.
  std::string h = "<section class=\"summary\"><h2>Summary</h2>\n<table class=\"figures\"><tr><th>situation</th>"
                  "<th class=\"n\">updates</th><th></th><th>cards</th></tr>";
  for (const auto& [situation, f] : s.BySituation) h += Format("<tr><td>%d</td>", situation) + FigureCell(f) + "</tr>";
  h += "</table>\n";
  for (const auto& [name, p] : s.Waiters) h += PersonTable("waiter " + name, p);
  for (const auto& [name, p] : s.Managers) h += PersonTable("manager " + name, p);
  return h + PersonTable("all", s.All) + "</section>\n";
}

// What the page shows of one update, parsed once for the index and the card.
struct TCardData {
  TDoc Send, Itv;
  // Points into the tree that Send owns, so it must not be used after Send is gone. Null when
  // there is no situation document.
  xmlNodePtr Root = nullptr;
  std::vector<std::string> Marks;
  std::string Class;
};

TCardData CardData(const TOutcome& o, const TPageHeader& header) {
  TCardData d;
  const TTitleCommand* c = o.Command();
  // An undelivered update has no command; both documents then stay empty and the card is built
  // from the outcome alone.
  if (c && !c->SendTitle.empty()) d.Send.reset(ParseXml(c->SendTitle));
  if (c && !c->ItvTitle.empty()) d.Itv.reset(ParseXml(c->ItvTitle));
  d.Root = d.Send ? xmlDocGetRootElement(d.Send.get()) : nullptr;
  std::vector<std::string> events;
  if (header.Summary && header.Summary->Marks.count(o.Seq)) events = header.Summary->Marks.at(o.Seq);
  if (o.Differs) events.push_back("differs");
  d.Marks = Marks(d.Root, events);
  // The class must begin with these four letters, because IndexRow cuts them off to reuse the rest
  // for its row.
  d.Class = "card";
  if (o.State == TState::NotDelivered || o.State == TState::NotFed) d.Class += " undelivered";
  if (o.State == TState::Dropped) d.Class += " dropped";
  // "differs" is itself one of the marks and must not turn a card into a marked one on its own.
  // With Differs set, the single mark "differs" is not enough (1 > 1 fails), but "void" and
  // "differs" together are.
  if (d.Marks.size() > (o.Differs ? 1u : 0u)) d.Class += " marked";
  if (o.Differs) d.Class += " differs";
  return d;
}

std::string IndexRow(const TOutcome& o, const TCardData& d) {
  const std::string& time = o.Update->Time;
  const size_t t = time.find('T');
  std::string marks;
  for (const std::string& m : d.Marks) marks += (marks.empty() ? "" : ", ") + std::string(MarkLabel(m));
  // Without a command there is no document to describe the update, so the reason stands among the
  // marks.
  if (!o.Command()) marks += (marks.empty() ? "" : ", ") + o.Reason;
  return Format("<tr class=\"%s\"><td>%s</td><td>%s</td><td>%d</td><td>%s</td><td class=\"n\">%s</td><td>%s</td></tr>\n",
                d.Class.substr(4), CardLink(o.Seq), Esc(t == std::string::npos ? time : time.substr(t + 1)),
                o.Update->Situation, Esc(AttrOf(d.Root, "Table").empty() ? o.Update->Table : AttrOf(d.Root, "Table")),
                Esc(AttrOf(d.Root, "Sum")), Esc(marks));
}

// A document kept on the page, or where to find it when a long page leaves it out.
std::string KeptOrNamed(const char* title, const std::string& text, bool keep, const std::string& suffix,
                        const TOutcome& o, const TPageHeader& header) {
  // An empty document is reported as empty even on a long page, rather than as left out.
  if (keep || text.empty()) return DocumentBlock(title, text);
  return Format("<p class=\"none\">%s: not kept on a page of more than %u updates; ", title,
                static_cast<unsigned>(kPageItvDocumentsUpTo)) +
         (header.OutDir.empty() ? std::string("replay with --out DIR to keep it")
                                : "it is " + Esc(o.OutStem) + suffix + " in " + Esc(header.OutDir)) +
         "</p>\n";
}

// The card's documents, opened on demand. A long page keeps the situation documents of
// the cards marked or differing and the ITV documents of those differing only: the
// documents are most of a page's bytes, and what it takes a browser to open it.
std::string Documents(const TOutcome& o, const TTitleCommand& c, bool marked, const TPageHeader& header, bool all) {
  // `marked` is true for a card whose only mark is "differs" as well, so a differing card keeps
  // both of its documents.
  return "<details><summary>documents</summary>" +
         KeptOrNamed("situation document", c.SendTitle, all || marked, ".send.xml", o, header) +
         KeptOrNamed("ITV document", c.ItvTitle, all || o.Differs, ".itv.xml", o, header) + "</details>\n";
}

// Despite its name, `allItv` keeps both kinds of document when true; it is passed on as the `all`
// of Documents.
std::string Card(const TOutcome& o, const TCardData& d, const TPageHeader& header, bool allItv) {
  std::string markWords;
  for (const std::string& m : d.Marks) markWords += (markWords.empty() ? "" : " ") + m;
  std::string h = Format("<section class=\"%s\" id=\"u%u\" data-seq=\"%u\" data-situation=\"%d\" data-state=\"%s\" "
                         "data-marks=\"%s\">\n<div class=\"chead\"><span>%u &#183; situation %d</span><span>%s</span></div>\n",
                         d.Class, o.Seq, o.Seq, o.Update->Situation, StateWord(o.State), markWords, o.Seq,
                         o.Update->Situation, Esc(o.Update->Name));
  const TTitleCommand* c = o.Command();
  h += "<div class=\"camera\">";
  // Three cases: a document is drawn as an overlay, a command without one gets a placeholder, and
  // an update without a command leaves the picture empty, its reason following below.
  if (d.Root) {
    h += Overlay(d.Root, d.Itv ? xmlDocGetRootElement(d.Itv.get()) : nullptr);
  } else if (c) {
    h += "<div class=\"overlay\"><div class=\"ohead\"><span class=\"sit\">(no situation document)</span></div></div>\n";
  }
  h += "</div>\n";
  if (!d.Marks.empty()) {
    h += "<ul class=\"marks\">";
    for (const std::string& m : d.Marks) h += "<li data-mark=\"" + m + "\">" + MarkLabel(m) + "</li>";
    h += "</ul>\n";
  }
  if (!o.Differences.empty()) {
    h += "<ul class=\"differences\">";
    for (const std::string& diff : o.Differences) h += "<li>" + Esc(diff) + "</li>";
    h += "</ul>\n";
  }
  if (!o.Note.empty()) h += "<p class=\"note\">" + Esc(o.Note) + "</p>\n";
  if (!c) {
    h += "<div class=\"reason\">" + Esc(o.Reason);
    if (!o.Errors.empty() || !o.TitleLogLines.empty()) {
      h += "<ul>";
      for (const TErrorLine& e : o.Errors) h += Format("<li>error %d: %s</li>", e.Code, Esc(e.Message));
      // The title log's lines stand in only when there are no error lines.
      if (o.Errors.empty())
        for (const std::string& l : o.TitleLogLines) h += "<li>" + Esc(l) + "</li>";
      h += "</ul>";
    }
    h += "</div>\n";
  } else {
    h += Documents(o, *c, !d.Marks.empty(), header, allItv);
  }
  return h + "</section>\n";
}

}  // namespace

std::string HtmlPage(const std::vector<TOutcome>& outcomes, const TPageHeader& header) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>" + Esc(header.Title) + "</title><style>" + kStyle + "</style></head>\n<body>\n<h1>" + Esc(header.Title) +
      "</h1>\n<p class=\"source\">from " + Esc(header.Source);
  if (header.Summary && !header.Summary->From.empty())
    h += "; the till's time " + Esc(TillTime(header.Summary->From)) + " to " + Esc(TillTime(header.Summary->To));
  if (header.Filtered) h += "; filtered: " + Counted(header.Summary ? header.Summary->Updates : 0, "update") + " shown";
  if (!header.ComparedWith.empty()) h += "; compared with " + Esc(header.ComparedWith);
  h += "</p>\n";
  if (header.Summary) h += SummaryBlock(*header.Summary);
  size_t shown = 0;
  // Counted before the cards are built, because each card needs to know the page's full size: with
  // 500 shown all documents are kept, with 501 the long-page rules apply.
  for (const TOutcome& o : outcomes) shown += o.Shown;
  std::string index, cards;
  // Counts the shown rows only, so that hidden updates do not shorten a block. With 250 shown,
  // tables open at rows 0, 100 and 200; each opening but the first closes the table before it, and
  // the last one is closed after the loop.
  size_t rows = 0;
  for (const TOutcome& o : outcomes) {
    if (!o.Shown) continue;
    // Parsed once for both the index row and the card, and released at the end of each pass, so
    // the trees of a long session do not pile up in memory.
    const TCardData d = CardData(o, header);
    // The index in blocks of kIndexBlock rows, each a table of the same columns.
    if (rows % kIndexBlock == 0) index += std::string(rows ? "</table></div>\n" : "") + "<div class=\"rows\">" + kIndexTable;
    index += IndexRow(o, d);
    ++rows;
    cards += Card(o, d, header, shown <= kPageItvDocumentsUpTo);
  }
  // With nothing shown, an empty table is opened so that the closing tags below still have
  // something to close.
  if (rows == 0) index = std::string("<div class=\"rows\">") + kIndexTable;
  h += "<h2>Updates</h2>\n" + index + "</table></div>\n<div class=\"timeline\">\n" + cards;
  return h + "</div>\n</body></html>\n";
}

}  // namespace qx5host
