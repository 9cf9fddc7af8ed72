// The replay's page in a real browser: headless chromium loads it from a file, and the
// DOM it renders holds a card per update, the loss-prevention marks on the cards that
// show them, the undelivered updates with their reasons and each card's two documents.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/program.h"
#include "qx5host/tool_test.h"

namespace fs = std::filesystem;
using namespace qx5host_test;
using ::testing::HasSubstr;

namespace {

// Runs headless chromium on the page with `what` ("--dump-dom", "--screenshot=FILE");
// what it writes to standard output, "" when it cannot run.
std::string Chromium(const std::string& page, const std::string& what) {
  const std::string profile = NewTempFolder("chromium");
  const std::string out = profile + ".out";
  std::string cmd = Quote(QX5HOST_CHROMIUM) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" + Quote(profile);
  // Its sandbox refuses to start for the superuser.
  if (zqn::platform::RunsAsSuperUser()) cmd += " --no-sandbox";
  cmd += " " + what + " " + Quote("file://" + page) + " >" + Quote(out) + " 2>/dev/null </dev/null";
  const int status = std::system(cmd.c_str());
  std::string text = status == 0 ? ReadAll(out) : std::string();
  fs::remove_all(profile);
  fs::remove(out);
  return text;
}

// The DOM chromium renders from the page, serialised; "" when it cannot run.
std::string RenderedDom(const std::string& page) { return Chromium(page, "--dump-dom"); }

// The returned nodes still belong to the document: freeing the XPath result drops only the set, so
// they stay valid until xmlFreeDoc. An expression that fails or matches nothing gives an empty
// vector.
std::vector<xmlNodePtr> Select(xmlDocPtr doc, const std::string& xpath) {
  std::vector<xmlNodePtr> nodes;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx);
  if (r && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) nodes.push_back(r->nodesetval->nodeTab[i]);
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  return nodes;
}

std::string Attr(xmlNodePtr n, const char* name) {
  // xmlGetProp returns a copy the caller must free, or null when the attribute is absent, which
  // becomes "" here.
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

std::string Text(xmlNodePtr n) {
  // The content joins the text of all descendants, so a search in a card also finds text inside
  // its nested elements.
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

TEST(ReplayPage, TheBrowserShowsACardPerUpdateWithMarksAndReasons) {
  const std::string dir = NewTempFolder("page");
  const std::string samples = QX5HOST_SAMPLES, data = std::string(ZQN_TEST_DATA) + "/qx5host";
  const std::vector<std::string> files = {
      samples + "/014-3-lemonade.xml",          data + "/013-3-cut-off.xml",
      samples + "/016-4-discount.xml",          samples + "/018-16-bill-cancelled.xml",
      data + "/echo-dropped.xml",               samples + "/024-3-void.xml",
      samples + "/028-8-combo-moved.xml",       samples + "/034-14-receipt-deleted.xml"};
  std::vector<std::string> args = {"--plugin", QX5HOST_PLUGIN, "--html", dir + "/replay.html"};
  args.insert(args.end(), files.begin(), files.end());
  TRun r = RunTool(args, "FAULTS32_LOG_DIR=" + dir);
  ASSERT_EQ(r.Status, 5) << r.Err;

  const std::string dom = RenderedDom(dir + "/replay.html");
  ASSERT_FALSE(dom.empty()) << "chromium did not render the page";
  htmlDocPtr doc = htmlReadMemory(dom.data(), static_cast<int>(dom.size()), "dom.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  const std::vector<xmlNodePtr> cards = Select(doc, "//section[contains(@class,'card')]");
  ASSERT_EQ(cards.size(), files.size());
  struct Expected {
    const char* state;
    const char* marks;
    const char* shows;  // a text the card shows
  } expected[] = {
      {"yes", "", "total17.90"},
      {"no", "", "not delivered: error 101"},
      {"yes", "discount", "Lunch hour 10%"},
      {"yes", "bill-cancelled", "manager Greta Holm"},  // the discount was added before
      {"dropped", "", "dropped: the plug-in ignores situation 17"},
      {"yes", "void", "1 voided: Guest changed mind (Greta Holm)"},
      {"yes", "transfer", "Table 4 \xE2\x86\x92 Table 11"},
      {"yes", "receipt-deleted", "DeleteCheck"},
  };
  for (size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const Expected& e = expected[i];
    EXPECT_EQ(Attr(cards[i], "data-state"), e.state);
    std::string marks;
    for (xmlNodePtr m : Select(doc, "//section[@id='u" + std::to_string(i + 1) + "']//li[@data-mark]"))
      marks += (marks.empty() ? "" : " ") + Attr(m, "data-mark");
    EXPECT_EQ(marks, e.marks);
    EXPECT_THAT(Text(cards[i]), HasSubstr(e.shows));
    const std::string cls = Attr(cards[i], "class");
    EXPECT_EQ(cls.find("undelivered") != std::string::npos, std::string(e.state) == "no") << cls;
    // Delivered cards open their documents, indented.
    const std::vector<xmlNodePtr> docs = Select(doc, "//section[@id='u" + std::to_string(i + 1) + "']//details/pre");
    EXPECT_EQ(docs.size(), std::string(e.state) == "yes" ? 2u : 0u);
    for (xmlNodePtr p : docs) EXPECT_THAT(Text(p), HasSubstr("\n  <"));
  }
  EXPECT_THAT(Text(cards[1]), HasSubstr("error 101: The update XML is not well-formed XML"));
  xmlFreeDoc(doc);
  fs::remove_all(dir);
}

// The figures of a card's overlay, by the class of their row: the quantity, the text and
// the sum of each.
struct TRow {
  std::string Class, Quantity, What, Sum;
};
std::vector<TRow> CardRows(xmlDocPtr doc, int seq) {
  std::vector<TRow> rows;
  for (xmlNodePtr tr : Select(doc, "//section[@id='u" + std::to_string(seq) + "']//div[@class='overlay']//tr")) {
    std::vector<std::string> cells;
    for (xmlNodePtr td = tr->children; td; td = td->next)
      if (td->type == XML_ELEMENT_NODE) cells.push_back(Text(td));
    cells.resize(3);
    rows.push_back({Attr(tr, "class"), cells[0], cells[1], cells[2]});
  }
  return rows;
}

double SumOf(const std::vector<TRow>& rows, const std::string& cls) {
  double sum = 0;
  for (const TRow& r : rows)
    if (r.Class == cls) sum += std::atof(r.Sum.c_str());
  return sum;
}

std::string ValueOf(const std::vector<TRow>& rows, const std::string& cls) {
  for (const TRow& r : rows)
    if (r.Class == cls) return r.Sum;
  return "";
}

// A partly voided line still counts with what is left of it, its voided quantity shown
// with the reason; a bill paid partly by a prepayment shows both payments; each card
// adds up to its total. The screenshot of the two cards is the one in docs/.
TEST(ReplayPage, TheCardsOfAPartlyVoidedLineAndOfAPrepaidBillAddUp) {
  const std::string dir = NewTempFolder("addsup");
  const std::string samples = QX5HOST_SAMPLES;
  TRun r = RunTool({"--plugin", QX5HOST_PLUGIN, "--html", dir + "/replay.html", "--situation", "3,5",
                    samples + "/023-12-open-order.xml", samples + "/024-3-void.xml", samples + "/038-12-open-order.xml",
                    samples + "/039-15-bill.xml", samples + "/040-5-card-and-prepayment.xml"},
                   "FAULTS32_LOG_DIR=" + dir);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string dom = RenderedDom(dir + "/replay.html");
  ASSERT_FALSE(dom.empty()) << "chromium did not render the page";
  htmlDocPtr doc = htmlReadMemory(dom.data(), static_cast<int>(dom.size()), "dom.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(Select(doc, "//section[contains(@class,'card')]").size(), 2u);  // the filter shows two

  const std::vector<TRow> voided = CardRows(doc, 2);
  ASSERT_GE(voided.size(), 4u);
  EXPECT_EQ(voided[0].Class, "line");  // counted, not struck through
  EXPECT_EQ(voided[0].What, "Tomato soup");
  EXPECT_EQ(voided[0].Quantity, "1");
  EXPECT_EQ(voided[1].Class, "voidnote");
  EXPECT_EQ(voided[1].What, "1 voided: Guest changed mind (Greta Holm)");
  EXPECT_EQ(voided[2].Class, "deleted");
  EXPECT_EQ(ValueOf(voided, "total"), "45.40");
  EXPECT_NEAR(SumOf(voided, "line") + SumOf(voided, "discount"), 45.40, 0.001);
  EXPECT_EQ(ValueOf(voided, "mismatch"), "");

  const std::vector<TRow> paid = CardRows(doc, 5);
  EXPECT_EQ(ValueOf(paid, "total"), "28.30");
  EXPECT_NEAR(SumOf(paid, "line") + SumOf(paid, "discount"), 28.30, 0.001);
  EXPECT_EQ(ValueOf(paid, "prepay"), "20.00");
  EXPECT_EQ(ValueOf(paid, "pay"), "8.30");
  EXPECT_EQ(ValueOf(paid, "paid"), "28.30");
  EXPECT_EQ(ValueOf(paid, "due"), "");
  xmlFreeDoc(doc);

  // The picture of the two cards as a reader sees them.
  const char* keep = std::getenv("QX5HOST_SCREENSHOTS");
  const std::string png = (keep && *keep ? std::string(keep) : dir) + "/qx5host-card.png";
  Chromium(dir + "/replay.html", "--window-size=700,860 --screenshot=" + Quote(png));
  EXPECT_EQ(ReadAll(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  fs::remove_all(dir);
}

}  // namespace
