// The per-update steps without a thread: the previous update's prolog, the title
// documents of the test stylesheets, and the command that carries them.
#include "title/TitleDocuments.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xml/XmlEngine.h"

namespace {

using namespace zqn;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(TitleDocuments, DeclarationOfThePreviousUpdate) {
  // The attribute value repeats the text of a declaration. The row that starts without one must
  // come back whole, which fails if the function searches beyond the start of the text.
  const std::string rest = "\r\n<a x=\"<?xml version='1.0'?>\"/>\r\n";
  struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>" + rest, rest},
      {"<?XML VERSION=\"1.0\" ENCODING=\"UTF-8\"?>" + rest, rest},
      {"<?xml version='1.0' encoding='windows-1251' standalone='yes'?>" + rest, rest},
      {"<?xml\tversion=\"1.1\"?>" + rest, rest},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>" + rest, "\xEF\xBB\xBF" + rest},  // the mark stays
      {rest, rest},                                                          // none: unchanged
      {"<?xml-stylesheet href=\"a.xsl\"?>" + rest, "<?xml-stylesheet href=\"a.xsl\"?>" + rest},
      {" <?xml version=\"1.0\"?>" + rest, " <?xml version=\"1.0\"?>" + rest},  // not at the start
      {"<?xml version=\"1.0\"", "<?xml version=\"1.0\""},                      // never ended
      {"", ""},
  };
  for (auto& k : cases) EXPECT_EQ(RemoveXmlDeclaration(k.text), k.expected) << k.text;
}

// Only a document type of the prolog goes, with the declaration; the rest stays as it came.
TEST(TitleDocuments, DocumentTypeOfThePreviousUpdate) {
  // The root holds two look-alikes, one in an attribute value and one in a CDATA section. Both
  // must survive, so the search for a document type has to stop at the root element.
  const std::string decl = "<?xml version=\"1.0\"?>", root = "\r\n<a t='<!DOCTYPE b>'><![CDATA[<!DOCTYPE c>]]></a>";
  // The end of a document type can't be found by looking for the first "]>": in the second row
  // that pair stands inside a processing instruction, in the third inside a quoted identifier. The
  // white space before the document type stays, so the first row keeps two line breaks, its own
  // and the one that opens root. A document type that never ends is left in place, though the
  // declaration before it still goes.
  struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {decl + "\r\n<!DOCTYPE a>" + root, "\r\n" + root},
      {"\xEF\xBB\xBF" + decl + "<!DOCTYPE a [<?pi ]>?>]>" + root, "\xEF\xBB\xBF" + root},
      {"<?pi x?><!--c--> <!DOCTYPE a SYSTEM 'a]>'>" + root, "<?pi x?><!--c--> " + root},
      {decl + root, root},                        // none: as RemoveXmlDeclaration
      {decl + "<!DOCTYPE a [<!ELEMENT a ANY>", "<!DOCTYPE a [<!ELEMENT a ANY>"},  // never ended
  };
  for (auto& k : cases) EXPECT_EQ(PreviousUpdateText(k.text), k.expected) << k.text;
}

// The block goes in after the second line, and the surrounding update gets CR LF line ends.
// "d\r\r\n\n<a/>" reads as "d", two empty lines and "<a/>", so the block lands between the two
// empty ones. With exactly two lines it goes to the end; with fewer the call raises. The line feed
// inside the previous update stays as it was.
TEST(TitleDocuments, PreviousUpdateOnTheThirdLine) {
  const std::string prev = "<PrevXML>p\n</PrevXML>\r\n";
  struct {
    const char* name;
    std::string xml;
    std::string expected;  // "" when it raises
  } cases[] = {
      {"CR LF", "d\r\n<a>\r\n<b/>\r\n</a>", "d\r\n<a>\r\n" + prev + "<b/>\r\n</a>\r\n"},
      {"LF and lone CR", "d\n<a>\r<b/>\n</a>\n", "d\r\n<a>\r\n" + prev + "<b/>\r\n</a>\r\n"},
      {"empty lines", "d\r\r\n\n<a/>", "d\r\n\r\n" + prev + "\r\n<a/>\r\n"},
      {"two lines", "d\n<a/>\r\n", "d\r\n<a/>\r\n" + prev},
      {"one line and its break", "<a/>\r\n", ""},
      {"empty", "", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The old content must be replaced, not appended to.
    std::string out = "what the buffer held before";
    if (k.expected.empty()) {
      EXPECT_THROW(InsertPrevXml(k.xml, "p\n", out), Exception);
    } else {
      InsertPrevXml(k.xml, "p\n", out);
      EXPECT_EQ(out, k.expected);
    }
  }
}

TEST(TitleDocuments, DocumentsOfTheTestStylesheets) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  TTitleDocuments d = MakeTitleDocuments(1, decl + "\r\n<a Situation=\"1\" name=\"n\">\r\n<Dish name=\"Soup\"/>\r\n</a>",
                                         true, 153);
  EXPECT_EQ(d.Situation, decl + "\r\n<Situation Situation=\"1\" name=\"n\" title_dll_version=\"153\">\r\n"
                                "<Dish>Soup</Dish>\r\n</Situation>\r\n");
  EXPECT_THAT(d.Itv, StartsWith(decl + "\r\n<Document item_code=\"1\" item_name=\"n\" title_dll_version=\"153\">"));
  EXPECT_TRUE(d.Errors.empty());

  // No stylesheet for situation 18; the refused one of situation 7 leaves its line.
  TTitleDocuments none = MakeTitleDocuments(18, decl + "\r\n<a name=\"x\"/>", false, 153);
  EXPECT_EQ(none.Situation, "");
  EXPECT_THAT(none.Itv, ::testing::Not(HasSubstr("title_dll_version")));
  // A refused transformation doesn't raise: the situation document stays empty and the reason
  // becomes an entry of Errors. An update that can't be parsed raises instead, as the last block
  // checks.
  TTitleDocuments refused = MakeTitleDocuments(7, decl + "\r\n<a><N>t</N><Discount/></a>", true, 153);
  EXPECT_EQ(refused.Situation, "");
  ASSERT_EQ(refused.Errors.size(), 1u);
  EXPECT_THAT(refused.Errors[0], HasSubstr("The transformation with Mode_7 produced text outside a root element"));

  try {
    MakeTitleDocuments(1, "<a>", true, 153);
    ADD_FAILURE() << "an update that does not parse raises";
  } catch (const xml::EXmlError& e) {
    EXPECT_THAT(e.what(), HasSubstr("The update XML is not well-formed XML"));
    EXPECT_THAT(e.what(), HasSubstr("Check the customer-display XML the host sends"));
  }
}

TEST(TitleDocuments, TransportCommand) {
  // A CDATA section can't contain "]]>", so the text is split inside that mark: the first section
  // ends with "i]]", the next starts with ">j", and a reader joins them to "i]]>j". An empty text
  // still gets its empty section.
  EXPECT_EQ(MakeTransportCommand("", "i]]>j"),
            "<QX5CMD CMD=\"XmlTransport\"><ZQNVIDEO_SEND_TITLE><![CDATA[]]></ZQNVIDEO_SEND_TITLE>"
            "<ZQNVIDEO_ITV_TITLE><![CDATA[i]]]]><![CDATA[>j]]></ZQNVIDEO_ITV_TITLE></QX5CMD>");
}

}  // namespace
