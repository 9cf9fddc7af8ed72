// Every stylesheet fixture through libxslt, as the sender thread transforms an update;
// and the form rules the sender thread relies on (the "%s" marker, one template).
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <dirent.h>

#include <cctype>
#include <set>
#include <sstream>

#include "stylesheets/libxslt_run.h"
#include "stylesheets/stylesheet_fixtures.h"

namespace zqn_test {
namespace {

// Each suite here holds one family, so the name alone is enough: "22-form-shown" becomes
// "22_form_shown".
std::string CaseLabel(const ::testing::TestParamInfo<TStylesheetCase>& info) {
  std::string s;
  for (char ch : info.param.Name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

// Skips a case that has no stylesheet, but fails when building the stylesheet text reports an
// error. The assertions only leave this function, which is enough because the test bodies do
// nothing after calling it.
void CheckCase(const TStylesheetCase& c) {
  std::string style, error;
  if (!StylesheetTextFor(c, &style, &error)) {
    ASSERT_TRUE(error.empty()) << error;
    GTEST_SKIP() << "no stylesheet for " << c.Family << "/" << c.Name;
  }
  std::string input, expectedText, expected;
  ASSERT_TRUE(ReadWholeFile(c.InputPath, &input));
  ASSERT_TRUE(ReadWholeFile(c.ExpectedPath, &expectedText));
  ASSERT_TRUE(CanonicalOfText(expectedText, &expected, &error)) << c.ExpectedPath << ": " << error;
  const TTransformResult r = TransformWithLibxslt(style, input);
  ASSERT_TRUE(r.Ok) << r.Error;
  // Zero is allowed, because some updates yield no document at all; the comparison below then
  // expects an empty canonical text.
  EXPECT_LE(r.TopLevelElements, 1) << "the result is not one document";
  EXPECT_EQ(expected, r.Canonical) << "input " << c.InputPath;
}

class SituationFixture : public ::testing::TestWithParam<TStylesheetCase> {};
TEST_P(SituationFixture, GivesTheExpectedDocument) { CheckCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Situations, SituationFixture, ::testing::ValuesIn(ListCases("situations")), CaseLabel);

class ItvFixture : public ::testing::TestWithParam<TStylesheetCase> {};
TEST_P(ItvFixture, GivesTheExpectedDocument) { CheckCase(GetParam()); }
// The ITV fixtures may not have been written yet.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ItvFixture);
INSTANTIATE_TEST_SUITE_P(Itv, ItvFixture, ::testing::ValuesIn(ListCases("itv")), CaseLabel);

// Splits at line feeds and drops a carriage return before them, so files with either kind of line
// end pass the exact comparisons below. "a\r\n\r\n%s" gives "a", "" and "%s"; a line feed at the
// very end adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream s(text);
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Codes of the MODE files present in the stylesheet folder. An unreadable folder gives an empty
// set, over which the loops in the tests below run zero times; the comparison with the fixed table
// is what fails then.
std::set<int> SituationStylesheets() {
  std::set<int> codes;
  DIR* d = opendir(StylesheetDir().c_str());
  if (!d) return codes;
  while (dirent* e = readdir(d)) {
    int code = 0;
    char tail[8] = {0};
    // The tail is read up to four characters, one more than "xsl" needs, so that "MODE_5.xslt" and
    // "MODE_5.xsl~" are turned away instead of being cut to a match.
    if (sscanf(e->d_name, "MODE_%d.%4s", &code, tail) == 2 && std::string(tail) == "xsl") codes.insert(code);
  }
  closedir(d);
  return codes;
}

// An absent attribute and an empty one both give "". Where the difference matters, ask xmlHasProp
// first, as TopLevelItems does.
std::string Attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Leaves out the white space, text and comments between elements. The pointers belong to the
// document and are valid only until it is freed.
std::vector<xmlNodePtr> ElementChildren(xmlNodePtr n) {
  std::vector<xmlNodePtr> v;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) v.push_back(c);
  return v;
}

TEST(SituationStylesheetForm, TheTableOfSituationsHasItsStylesheets) {
  // Sets are compared, so a missing stylesheet and an extra one both fail. Adding or removing a
  // MODE file means changing this list.
  const std::set<int> expected = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22};
  EXPECT_EQ(expected, SituationStylesheets());
}

// The sender thread formats the stylesheet text with COMMON as the only argument:
// any other per-cent sign would make the splice fail or eat text.
TEST(SituationStylesheetForm, MarkerOnItsOwnLineAndOneTemplateForTheRoot) {
  for (int code : SituationStylesheets()) {
    SCOPED_TRACE("MODE_" + std::to_string(code));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(StylesheetDir() + "/MODE_" + std::to_string(code) + ".xsl", &text));
    // Looks for a second per-cent sign after the first. With none at all, npos + 1 wraps to 0 and
    // the search again finds nothing, so this check passes; the marker count below catches that
    // case.
    EXPECT_EQ(std::string::npos, text.find('%', text.find('%') + 1)) << "more than one per-cent sign";
    const std::vector<std::string> lines = Lines(text);
    int markers = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("%s") == std::string::npos) continue;
      ++markers;
      EXPECT_EQ("%s", lines[i]);
      // Guards the two neighbour lookups that follow: the marker may be neither the first nor the
      // last line.
      ASSERT_TRUE(i > 0 && i + 1 < lines.size());
      EXPECT_EQ("", lines[i - 1]);
      EXPECT_EQ("", lines[i + 1]);
    }
    EXPECT_EQ(1, markers);

    // Before the splice the marker is plain text between top-level elements, so the file still
    // parses as XML, and ElementChildren passes over the marker.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "mode", nullptr, XML_PARSE_NONET);
    ASSERT_NE(nullptr, doc) << "not well-formed before the splice";
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ("stylesheet", reinterpret_cast<const char*>(root->name));
    EXPECT_EQ("1.0", Attr(root, "version"));
    const std::vector<xmlNodePtr> top = ElementChildren(root);
    // Has to stop the test on a mismatch, since top[0] and top[1] are read next. COMMON is not
    // spliced in here, so these are the MODE file's own elements.
    ASSERT_EQ(2u, top.size());
    EXPECT_STREQ("output", reinterpret_cast<const char*>(top[0]->name));
    EXPECT_EQ("xml", Attr(top[0], "method"));
    EXPECT_EQ("UTF-8", Attr(top[0], "encoding"));
    EXPECT_STREQ("template", reinterpret_cast<const char*>(top[1]->name));
    EXPECT_EQ("a", Attr(top[1], "match"));
    xmlFreeDoc(doc);
  }
}

// Top-level elements of a stylesheet as "kind name=... match=... mode=...", in order.
std::vector<std::string> TopLevelItems(xmlNodePtr stylesheet) {
  // Attributes are listed in the order of the array below, not as written in the file, and absent
  // ones are left out. Changing the order of attributes in a stylesheet therefore does not break
  // the expected lists, but moving a top-level element does.
  std::vector<std::string> items;
  for (xmlNodePtr n : ElementChildren(stylesheet)) {
    std::string item = reinterpret_cast<const char*>(n->name);
    for (const char* a : {"method", "encoding", "name", "match", "mode", "decimal-separator", "grouping-separator"})
      if (xmlHasProp(n, reinterpret_cast<const xmlChar*>(a))) item += std::string(" ") + a + "=" + Attr(n, a);
    items.push_back(item);
  }
  return items;
}

// Top-level items of COMMON in their order: kind and name, match or mode.
TEST(SituationStylesheetForm, CommonHoldsItsItemsInOrder) {
  std::string common;
  ASSERT_TRUE(ReadWholeFile(StylesheetDir() + "/COMMON.xsl", &common));
  // The bytes are taken as unsigned because a plain char may be signed; a byte such as 0xC3 would
  // then be negative and pass the comparison.
  for (unsigned char ch : common) ASSERT_LT(ch, 0x80) << "COMMON is plain ASCII";
  // COMMON is a fragment without a root element of its own. The wrapper supplies one, along with
  // the binding of the xsl prefix, so that it can be parsed alone.
  const std::string text =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + common +
      "</xsl:stylesheet>";
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "common", nullptr, XML_PARSE_NONET);
  ASSERT_NE(nullptr, doc);
  const std::vector<std::string> items = TopLevelItems(xmlDocGetRootElement(doc));
  // The items are copies, so the document can go before the comparison.
  xmlFreeDoc(doc);
  // The space at the end of the two decimal-format entries is the value of grouping-separator, so
  // it must not be trimmed.
  const std::vector<std::string> expected = {
      "output method=xml encoding=UTF-8",
      "decimal-format name=money decimal-separator=. grouping-separator= ",
      "decimal-format name=quantity decimal-separator=. grouping-separator= ",
      "variable name=purchase",
      "variable name=situation14",
      "variable name=lastEntries",
      "variable name=lastNewEntries",
      "variable name=lastDeletedGuids",
      "key name=entriesByLine match=*/ChangeLog/*",
      "key name=voidsByParent match=Void",
      "template name=ModiLoop",
      "template match=Modi",
      "template match=Consum",
      "template match=Discount",
      "template match=Dish|Combo|Component",
      "template match=Pay",
      "template match=Prepay",
      "template match=Waiter",
      "template match=* mode=Waiter",
      "template name=DishPrice",
      "template match=* mode=SysParamsCommon",
  };
  EXPECT_EQ(expected, items);
}

// The sender thread passes ITV_QM through the same printf-style splice as the
// situation stylesheets, so a per-cent sign anywhere in it would break or change it.
TEST(ItvStylesheetForm, NoPerCentSignAndItsItemsInOrder) {
  std::string text;
  ASSERT_TRUE(ReadWholeFile(StylesheetDir() + "/ITV_QM.xsl", &text));
  // Stricter than for the MODE files, where one marker is required: here not even "%s" may occur.
  EXPECT_EQ(std::string::npos, text.find('%'));
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "itv", nullptr, XML_PARSE_NONET);
  ASSERT_NE(nullptr, doc);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_STREQ("stylesheet", reinterpret_cast<const char*>(root->name));
  EXPECT_EQ("1.0", Attr(root, "version"));
  const std::vector<std::string> items = TopLevelItems(root);
  xmlFreeDoc(doc);
  // With no marker, nothing from COMMON gets in, so this stylesheet has to carry its own output
  // element, number formats and templates. As for COMMON, the order counts as well as the content.
  const std::vector<std::string> expected = {
      "output method=xml encoding=UTF-8",
      "decimal-format name=money decimal-separator=. grouping-separator= ",
      "decimal-format name=quantity decimal-separator=. grouping-separator= ",
      "variable name=purchase",
      "template match=* mode=Employee",
      "template match=Modi",
      "template match=Discount",
      "template match=Void",
      "template match=Pay",
      "template match=Component",
      "template match=Dish",
      "template match=Combo",
      "template match=PrintCheck",
      "template match=* mode=Order",
      "template match=a",
  };
  EXPECT_EQ(expected, items);
}

// A compiled stylesheet is shared by the sender threads; libxslt writes into it when
// xsl:sort takes an attribute value template, so none may.
TEST(SituationStylesheetForm, NoAttributeValueTemplateOnSort) {
  std::vector<std::string> files = {"COMMON.xsl", "ITV_QM.xsl"};
  for (int code : SituationStylesheets()) files.push_back("MODE_" + std::to_string(code) + ".xsl");
  for (const std::string& f : files) {
    std::string text;
    // A file that cannot be read is passed over here; the tests above that read COMMON and ITV_QM
    // fail on it.
    if (!ReadWholeFile(StylesheetDir() + "/" + f, &text)) continue;
    // A plain text search that relies on the xsl prefix. Each tag is taken from its start up to
    // the first '>', so <xsl:sort select="@n" order="{$o}"/> is caught by its brace. A brace in
    // select is reported too, although select takes an expression and not a template.
    for (size_t p = text.find("<xsl:sort"); p != std::string::npos; p = text.find("<xsl:sort", p + 1)) {
      const std::string tag = text.substr(p, text.find('>', p) - p);
      EXPECT_EQ(std::string::npos, tag.find('{')) << f << ": " << tag;
    }
  }
}

// Situation 22 reports a screen only for forms outside the start, order and menu
// screens, and not on the way from the order editor back to the order selection or
// the main menu. Each form id of the rule, on the fixture of a shown form.
TEST(SituationStylesheetRules, FormsThatAScreenReportIsWrittenFor) {
  // An empty PrevForm stands for an update without the PrevForm element, not for one with an empty
  // id.
  struct TFormCase {
    const char* Form;
    const char* PrevForm;
    bool Reported;
  };
  // Forms 14 and 19 are the ones whose outcome depends on the previous form: after 7 or 40 there
  // is no report, after 3 there is one for 14. The rows for 3 after 7 and 8 after 40 show that
  // those previous forms do not silence other forms.
  const TFormCase cases[] = {
      {"0", "3", false},  {"1", "3", false},   {"7", "3", false},   {"10", "3", false},
      {"11", "3", false}, {"35", "3", false},  {"36", "3", false},  {"40", "3", false},
      {"68", "3", false}, {"69", "3", false},  {"80", "3", false},  {"14", "7", false},
      {"14", "40", false}, {"19", "7", false}, {"19", "40", false}, {"2", "3", true},
      {"3", "7", true},   {"8", "40", true},   {"14", "3", true},   {"19", "14", true},
      {"14", "", true},   {"41", "7", true},   {"70", "3", true},   {"81", "40", true},
  };
  // Built by hand instead of taken from ListCases. The "22" at the front of the name selects
  // MODE_22.xsl; the expected path is empty because the table above holds the outcomes.
  const TStylesheetCase base = {"situations", "22-form-shown", FixtureDir("situations") + "/22-form-shown.xml", ""};
  std::string style, error, input;
  ASSERT_TRUE(StylesheetTextFor(base, &style, &error)) << error;
  ASSERT_TRUE(ReadWholeFile(base.InputPath, &input));
  // Must match the fixture character for character. If the fixture is reformatted, the search
  // fails with a clear message, where otherwise the unchanged input would be transformed for every
  // row.
  const std::string item = "<Item><Form id=\"3\" name=\"Reports\"/><PrevForm id=\"7\"/></Item>";
  const size_t at = input.find(item);
  ASSERT_NE(std::string::npos, at) << "the fixture no longer holds the form item";
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(std::string("form ") + c.Form + " after " + (*c.PrevForm ? c.PrevForm : "none"));
    // Every row starts from a fresh copy, so the position found above stays right even though the
    // replacements differ in length.
    std::string update = input;
    update.replace(at, item.size(),
                   std::string("<Item><Form id=\"") + c.Form + "\" name=\"Reports\"/>" +
                       (*c.PrevForm ? std::string("<PrevForm id=\"") + c.PrevForm + "\"/>" : std::string()) +
                       "</Item>");
    const TTransformResult r = TransformWithLibxslt(style, update);
    ASSERT_TRUE(r.Ok) << r.Error;
    // A report has to begin with the element Report. The line feed after the name is part of the
    // match, so a longer name that merely starts with "Report" does not pass. For the other forms
    // even an empty root element would be a failure.
    if (c.Reported)
      EXPECT_EQ(0u, r.Canonical.find("<Report\n")) << r.Canonical;
    else
      EXPECT_EQ("", r.Canonical);
  }
}

// The fixture tests run only over the cases that exist, so a stylesheet without one would go
// untested unnoticed. Here each MODE code must be matched by at least one case with both an input
// and an expected file.
TEST(SituationFixtures, EveryStylesheetHasAFixture) {
  std::set<int> covered;
  for (const TStylesheetCase& c : ListCases("situations")) covered.insert(CaseSituation(c.Name));
  for (int code : SituationStylesheets()) EXPECT_TRUE(covered.count(code)) << "no fixture for MODE_" << code;
}

}  // namespace
}  // namespace zqn_test
