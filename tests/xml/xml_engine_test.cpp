// The XML engine layer: untrusted parsing, shared stylesheets, attributes, CDATA and the
// title document text.
#include "xml/XmlEngine.h"

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ProcessProbe.h"

using namespace zqn::xml;
using ::testing::HasSubstr;

namespace {

// Not an identity transformation: it turns an element a into T, copying the attribute n and taking
// the text of the child b. So <a n="7"><b>x</b></a> gives <T n="7">x</T>.
const char kIdentityRoot[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"a\"><T n=\"{@n}\"><xsl:value-of select=\"b\"/></T></xsl:template>"
    "</xsl:stylesheet>";

// The body lands at the top level of the stylesheet, so it may hold xsl:output or xsl:strip-space
// beside templates. Only the xsl prefix is bound here; a body that needs another must declare it
// itself, or the test writes the whole stylesheet.
std::string Sheet(const std::string& body) {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" + body +
         "</xsl:stylesheet>";
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Returns the message so that a test can match parts of it. A call that raises nothing gives "(no
// error)", which then shows up in the failed match. Other exception types pass through and fail
// the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXmlError& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace

TEST(XmlParse, WellFormedAndMalformed) {
  TXmlDocument d = TXmlDocument::ParseUntrusted("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a n=\"1\"><b/></a>", "Update");
  ASSERT_FALSE(d.Empty());
  EXPECT_EQ(d.Root().Name(), "a");
  EXPECT_EQ(d.Root().Attribute("n"), "1");
  EXPECT_EQ(d.Root().ChildElement(0).Name(), "b");
  // An index past the last child gives an element that tests as false instead of raising.
  EXPECT_FALSE(d.Root().ChildElement(1));

  // In order: no text at all, an element left open, a wrong end tag, text without an element, and
  // two roots. The second argument of the parser opens the message, so the caller decides what the
  // document is called there.
  for (const char* bad : {"", "<a>", "<a></b>", "text", "<a/><b/>"}) {
    std::string m = ErrorOf([&] { TXmlDocument::ParseUntrusted(bad, "The update"); });
    EXPECT_THAT(m, HasSubstr("The update is not well-formed XML")) << bad;
    EXPECT_THAT(m, HasSubstr("line")) << bad;
  }
}

// A declaration claiming another encoding does not make the engine re-read UTF-8 bytes.
TEST(XmlParse, TextIsAlwaysUtf8) {
  // The attribute holds two characters in UTF-8, two bytes each. Read as windows-1251, where each
  // byte is a character, they would become four and the comparison would fail.
  TXmlDocument d = TXmlDocument::ParseUntrusted(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a n=\"\xD0\x91\xC3\xA9\"/>", "Update");
  EXPECT_EQ(d.Root().Attribute("n"), "\xD0\x91\xC3\xA9");
}

TEST(XmlParse, RefusesEntities) {
  // A real file with a recognisable text. If an external entity were loaded and quoted in an
  // error, the word would appear in the message checked below.
  std::string secretPath = ::testing::TempDir() + "zqn_xml_secret.txt";
  { std::ofstream(secretPath) << "SECRET-CONTENT"; }
  // The file as a URI: "file:///tmp/x" here, "file:///C:/Temp/x" where folders begin with a drive.
  std::string secretUri = secretPath;
  std::replace(secretUri.begin(), secretUri.end(), '\\', '/');
  secretUri = (secretUri[0] == '/' ? "file://" : "file:///") + secretUri;
  // The fourth row declares an entity and never refers to it, so the declaration alone must lead
  // to the refusal. In the nested row a0 has 10 characters, a1 100 and a2 1000. The row after it
  // repeats one entity of 50000 characters 20000 times: about 150 KB of input that would expand to
  // 1,000,000,000 characters.
  const std::string cases[] = {
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secretUri + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + secretUri + "\"> %p;]><a/>",
      "<!DOCTYPE a [<!ENTITY u SYSTEM \"x\" NDATA n><!NOTATION n SYSTEM \"n\">]><a/>",
      // exponential and quadratic expansion
      "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
      "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\">]><a>&a2;&a2;&a2;</a>",
      "<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a>" + [] {
        std::string r;
        for (int i = 0; i < 20000; ++i) r += "&big;";
        return r;
      }() + "</a>",
      // a reference the external subset might declare
      "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&undeclared;</a>",
  };
  for (const std::string& c : cases) {
    std::string m = ErrorOf([&] { TXmlDocument::ParseUntrusted(c, "The update"); });
    // The row is cut to 80 characters in the failure text because one of them is about 150 KB
    // long. "entit" matches both "entity" and "entities".
    EXPECT_THAT(m, HasSubstr("The update is refused")) << c.substr(0, 80);
    EXPECT_THAT(m, HasSubstr("entit")) << c.substr(0, 80);
    EXPECT_THAT(m, ::testing::Not(HasSubstr("SECRET")));
  }
  std::remove(secretPath.c_str());
}

// A DOCTYPE that names a network address is kept as a name: nothing connects to it.
TEST(XmlParse, NeverTouchesTheNetwork) {
  // The listener stands in for the web server of the address, so a connection attempt can be
  // observed without any outside network.
  zqn::testprobe::TLoopbackListener listener;
  ASSERT_GT(listener.Port(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/x.dtd";

  // Unlike the rows with entities above, a document type that merely names an external subset is
  // accepted, as long as nothing in the document refers to an entity.
  TXmlDocument d = TXmlDocument::ParseUntrusted("<!DOCTYPE a SYSTEM \"" + url + "\"><a><b>1</b></a>", "Update");
  EXPECT_EQ(d.Root().Name(), "a");
  // document() in a transformation is refused too.
  auto sheet = TXsltStylesheet::Compile(
      Sheet("<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + url + "')\"/></r></xsl:template>"), "Net");
  // The stylesheet compiles, since the address is an ordinary string to the compiler. The refusal
  // comes when document() is evaluated, and it must end the transformation with an error rather
  // than yield an empty copy.
  std::string m = ErrorOf([&] { sheet->Apply(d); });
  EXPECT_THAT(m, HasSubstr("The transformation with Net failed"));

  // Asked last, so that one check covers both the parse and the transformation.
  EXPECT_FALSE(listener.Connected(200)) << "someone connected to " << url;
}

TEST(XmlTransform, AppliesAndReportsErrors) {
  auto s = TXsltStylesheet::Compile(kIdentityRoot, "Mode_1");
  TXmlDocument in = TXmlDocument::ParseUntrusted("<a n=\"7\"><b>x&lt;y</b></a>", "Update");
  TXmlDocument out = s->Apply(in);
  ASSERT_FALSE(out.Empty());
  EXPECT_EQ(out.SaveTitleText(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<T n=\"7\">x&lt;y</T>\r\n");

  // The first row isn't XML at all and gets its own message. The others are well-formed and fail
  // later, as XSLT: an unfinished expression, an unfinished match pattern, and a root element that
  // is no stylesheet.
  struct {
    std::string sheet;
    std::string message;
  } bad[] = {
      {"<xsl:stylesheet", "The stylesheet S is not well-formed XML"},
      {Sheet("<xsl:template match=\"a\"><xsl:value-of select=\"(\"/></xsl:template>"), "The stylesheet S is not valid XSLT"},
      {Sheet("<xsl:template match=\"[\"/>"), "The stylesheet S is not valid XSLT"},
      {"<a/>", "The stylesheet S is not valid XSLT"},
  };
  for (auto& b : bad) EXPECT_THAT(ErrorOf([&] { TXsltStylesheet::Compile(b.sheet, "S"); }), HasSubstr(b.message));

  // The stop happens while the stylesheet runs, so compiling succeeds and Apply raises. The text
  // of xsl:message has to reach the exception, because it tells why the stylesheet gave up.
  auto stop = TXsltStylesheet::Compile(
      Sheet("<xsl:template match=\"a\"><xsl:message terminate=\"yes\">boom</xsl:message></xsl:template>"), "Stop");
  TXmlDocument in2 = TXmlDocument::ParseUntrusted("<a/>", "Update");
  EXPECT_THAT(ErrorOf([&] { stop->Apply(in2); }), HasSubstr("boom"));
}

// What a result may hold: one element with white space around it, or nothing (then it is
// empty); anything else is refused.
TEST(XmlTransform, ResultShapes) {
  // The last two rows rely on names being case-sensitive: the template for a doesn't match the
  // root A. The built-in rules then walk down and write the text 12.50 themselves, once beside the
  // D element and once alone.
  struct {
    const char* name;
    std::string templates;
    const char* input;
    const char* root;     // the result's root: "" for an empty result, nullptr when refused
    const char* refusal;  // part of the message when refused
  } cases[] = {
      {"nothing written", "<xsl:template match=\"a\"><xsl:if test=\"@x\"><T/></xsl:if></xsl:template>", "<a/>", "",
       nullptr},
      {"white space only", "<xsl:template match=\"a\"><xsl:text> &#10;\t</xsl:text></xsl:template>", "<a/>", "", nullptr},
      {"white space around the element", "<xsl:template match=\"a\"><xsl:text>&#10;</xsl:text><T/><xsl:text> </xsl:text></xsl:template>",
       "<a/>", "T", nullptr},
      // Written out beside the root, a carriage return would become a character reference
      // where none may stand.
      {"carriage return beside the element", "<xsl:template match=\"a\"><xsl:text>&#13;</xsl:text><T/></xsl:template>",
       "<a/>", "T", nullptr},
      {"two elements", "<xsl:template match=\"a\"><T/><U/></xsl:template>", "<a/>", nullptr, "2 root elements"},
      // The root is not the expected a: the built-in rules write its text beside the element
      // that a shared template makes.
      {"text beside the element", "<xsl:template match=\"a\"><T/></xsl:template><xsl:template match=\"Discount\"><D/></xsl:template>",
       "<A>\n<Sum>12.50</Sum><Discount/>\n</A>", nullptr, "text outside a root element (\"12.50\")"},
      {"text without element", "<xsl:template match=\"a\"><T/></xsl:template>", "<A><Sum>12.50</Sum></A>", nullptr,
       "text outside a root element"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto sheet = TXsltStylesheet::Compile(Sheet(k.templates), "Mode_1");
    TXmlDocument in = TXmlDocument::ParseUntrusted(k.input, "Update");
    // This tests the pointer, not the text: "" means an accepted, empty result, while nullptr
    // means a refusal. Root() must be usable on the empty result too, giving an empty name.
    if (k.root) {
      TXmlDocument out = sheet->Apply(in);
      EXPECT_EQ(out.Root().Name(), k.root);
      EXPECT_EQ(out.Empty(), std::string(k.root).empty());
      if (!out.Empty()) {
        // Parsing the saved text again proves it well-formed. This matters for the carriage return
        // row, where a character reference beside the root would make the text unreadable.
        EXPECT_NO_THROW(TXmlDocument::ParseUntrusted(out.SaveTitleText(), "Title document"));
      }
    } else {
      std::string m = ErrorOf([&] { sheet->Apply(in); });
      EXPECT_THAT(m, HasSubstr("The transformation with Mode_1 produced"));
      EXPECT_THAT(m, HasSubstr(k.refusal));
    }
  }
}

// One parsed update serves several stylesheets, unless a stylesheet strips white space
// from its source: that one is known at compilation, and it does change its input.
TEST(XmlTransform, WhichStylesheetsChangeTheirInput) {
  // The element a has five child nodes here: two b elements and three runs of white space around
  // them. Stripping leaves two, which is how the counts 5 and 2 below tell the two stylesheets
  // apart. The b elements stand in the order 2, 1, so the sorted result also differs from document
  // order.
  const std::string update = "<a n=\"1\">\n  <b k=\"2\"> x </b>\n  <b k=\"1\"/>\n</a>";
  auto reader = TXsltStylesheet::Compile(
      Sheet("<xsl:template match=\"a\"><T c=\"{count(node())}\"><xsl:for-each select=\"//b\"><xsl:sort select=\"@k\"/>"
            "<i><xsl:value-of select=\"@k\"/></i></xsl:for-each></T></xsl:template>"),
      "Reader");
  auto stripper =
      TXsltStylesheet::Compile(Sheet("<xsl:strip-space elements=\"*\"/>" "<xsl:template match=\"a\"><T c=\"{count(node())}\"/></xsl:template>"),
                               "Stripper");
  EXPECT_FALSE(reader->ChangesInput());
  EXPECT_TRUE(stripper->ChangesInput());

  TXmlDocument shared = TXmlDocument::ParseUntrusted(update, "Update");
  const std::string before = shared.SaveWithoutDeclaration();
  const std::string first = reader->Apply(shared).SaveWithoutDeclaration();
  // The second run on the same document shows that the first left nothing behind in it, neither in
  // its text nor in what the next transformation sees.
  const std::string second = reader->Apply(shared).SaveWithoutDeclaration();
  EXPECT_EQ(shared.SaveWithoutDeclaration(), before);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, "<T c=\"5\"><i>1</i><i>2</i></T>\n");

  // A stylesheet that reports ChangesInput needs a copy of its own. Applied to the shared
  // document, it would take the white space away from the stylesheets that run after it.
  TXmlDocument copy = shared.Copy();
  EXPECT_EQ(stripper->Apply(copy).SaveWithoutDeclaration(), "<T c=\"2\"/>\n");
  EXPECT_NE(copy.SaveWithoutDeclaration(), before) << "the white space of the source is stripped in place";
  EXPECT_EQ(shared.SaveWithoutDeclaration(), before);
}

TEST(XmlTransform, FilesAreForbidden) {
  std::string path = ::testing::TempDir() + "zqn_xml_doc.xml";
  { std::ofstream(path) << "<secret>SECRET</secret>"; }
  std::string out = ::testing::TempDir() + "zqn_xml_written.xml";
  // A file left by an earlier run would make the final check fail although nothing was written
  // this time.
  std::remove(out.c_str());
  auto read = TXsltStylesheet::Compile(
      Sheet("<xsl:template match=\"a\"><r><xsl:copy-of select=\"document('" + path + "')\"/></r></xsl:template>"), "R");
  // Written out whole because exsl:document needs its own namespace, declared as an extension
  // prefix on the root, which Sheet doesn't provide.
  auto write = TXsltStylesheet::Compile(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
      "<xsl:template match=\"a\"><r><exsl:document href=\"" + out + "\"><x/></exsl:document></r></xsl:template>"
      "</xsl:stylesheet>", "W");
  // Either outcome is accepted, an error or a result. What counts is that the file's content
  // appears in neither and that no output file exists afterwards.
  for (auto* s : {&read, &write}) {
    TXmlDocument in = TXmlDocument::ParseUntrusted("<a/>", "Update");
    std::string m;
    try {
      TXmlDocument r = (*s)->Apply(in);
      m = r.SaveTitleText();
    } catch (const EXmlError& e) {
      m = e.Message();
    }
    EXPECT_THAT(m, ::testing::Not(HasSubstr("SECRET")));
  }
  EXPECT_FALSE(std::ifstream(out).good()) << "the transformation wrote " << out;
  std::remove(path.c_str());
}

TEST(XmlDocumentText, LinesAndDeclaration) {
  // CR in content is kept as a character reference, so only line ends become CR LF.
  auto s = TXsltStylesheet::Compile(
      Sheet("<xsl:output method=\"xml\" encoding=\"windows-1252\"/><xsl:template match=\"a\">"
            "<T v=\"{@v}\"><xsl:value-of select=\".\"/><xsl:comment>c</xsl:comment></T></xsl:template>"),
      "L");
  TXmlDocument in = TXmlDocument::ParseUntrusted("<a v=\"1&#10;2\">x&#13;\ny \xC3\xA9</a>", "Update");
  TXmlDocument out = s->Apply(in);
  // The stylesheet asks for windows-1252, yet the title text is declared and written as UTF-8,
  // with \xC3\xA9 still two bytes. The line feed in the text becomes CR LF, while the carriage
  // return before it stays a reference. The line feed in the attribute stays a reference as well.
  EXPECT_EQ(out.SaveTitleText(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<T v=\"1&#10;2\">x&#13;\r\ny \xC3\xA9<!--c--></T>\r\n");
  // An existing CR LF counts as one line end and isn't doubled; a lone CR or LF becomes a full
  // pair.
  EXPECT_EQ(ToCrLf("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
}

// The title text is the serialiser's text with CR LF line ends, whatever the document
// holds: each row's result is compared with the serialiser's own output made CR LF.
TEST(XmlDocumentText, SameAsTheSerialiserWithCrLf) {
  // Left open after "select=": each use adds the quoted expression and closes the tag. Text
  // written this way isn't escaped, so a raw carriage return can reach the output.
  const std::string doe = "<xsl:value-of disable-output-escaping=\"yes\" select=";
  // The unescaped row puts a raw carriage return at the end of one piece of text and a line feed
  // at the start of the next. Together they are one line end, so converting piece by piece without
  // remembering the last character would write two. The row of many blocks has 4000 lines, about
  // 32000 characters before conversion.
  struct {
    const char* name;
    std::string body;   // templates, and xsl:output when the row needs one
    std::string input;  // the update, root a
  } cases[] = {
      {"text references and line ends", "<xsl:template match=\"a\"><T><xsl:value-of select=\".\"/></T></xsl:template>",
       "<a>1&lt;2&gt;3&amp;4&#13;5\n6&#13;\n7&#13;&#13;8\n\n\xD0\x91\xC3\xA9</a>"},
      {"attribute references", "<xsl:template match=\"a\"><T v=\"{@v}\" w=\"{@w}\"><xsl:attribute name=\"x\">"
       "<xsl:value-of select=\"@v\"/>|<xsl:value-of select=\"@w\"/></xsl:attribute></T></xsl:template>",
       "<a v=\"&#9;&#10;&#13;&quot;'&lt;&gt;&amp;\" w=\"\xD0\x91 \xC3\xA9 \xF0\x9F\x98\x80\"/>"},
      {"unescaped text", "<xsl:template match=\"a\"><T>" + doe + "\"@r\"/><xsl:value-of select=\"@n\"/>" + doe +
       "\"@m\"/><xsl:value-of select=\"@n\"/></T></xsl:template>",
       "<a r=\"&lt;b&gt;x&#13;\" n=\"&#10;y&#10;\" m=\"1&#13;&#10;2&#13;3&#10;&#13;\"/>"},
      {"comments and empty elements", "<xsl:template match=\"a\"><T><xsl:comment><xsl:value-of select=\"@c\"/>"
       "</xsl:comment><E/><F><G k=\"\"/></F><xsl:comment/></T></xsl:template>",
       "<a c=\"x&#13;&#10;y&#13;z&#10;\"/>"},
      {"nodes beside the root", "<xsl:template match=\"a\"><xsl:comment>before</xsl:comment><xsl:text>&#10;</xsl:text>"
       "<T><U><V>deep</V></U><W/></T><xsl:text> </xsl:text>" + doe + "\"@r\"/></xsl:template>",
       "<a r=\"&#13;\"/>"},
      {"text of many blocks", "<xsl:template match=\"a\"><T><xsl:value-of select=\".\"/></T></xsl:template>",
       "<a>" + Repeat("x&amp;y\n", 4000) + "</a>"},
      // What the engine writes itself: namespaces, processing instructions, CDATA sections,
      // a document type.
      {"namespaces", "<xsl:template match=\"a\"><T xmlns=\"urn:t\"><n:U xmlns:n=\"urn:n\" n:k=\"1\">x&#10;y</n:U></T>"
       "</xsl:template>", "<a/>"},
      {"processing instruction", "<xsl:template match=\"a\"><T><xsl:processing-instruction name=\"p\">q&#10;r"
       "</xsl:processing-instruction>t&#10;</T></xsl:template>", "<a/>"},
      {"CDATA section", "<xsl:output cdata-section-elements=\"C\"/><xsl:template match=\"a\"><T><C>x]]&gt;y&#10;"
       "</C></T></xsl:template>", "<a/>"},
      {"document type", "<xsl:output doctype-system=\"t.dtd\"/><xsl:template match=\"a\"><T>x&#10;</T></xsl:template>",
       "<a/>"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto sheet = TXsltStylesheet::Compile(Sheet(k.body), "S");
    TXmlDocument in = TXmlDocument::ParseUntrusted(k.input, "Update");
    TXmlDocument out = sheet->Apply(in);
    ASSERT_FALSE(out.Empty());
    // The expected text comes from the same document through the other save method, so a row needs
    // no hand-written result and any difference between the two ways of writing shows.
    const std::string expected = ToCrLf(std::string(kUtf8Declaration) + "\n" + out.SaveWithoutDeclaration());
    std::string text = "what a reused buffer held before";
    out.SaveTitleText(text);
    EXPECT_EQ(text, expected);
    // The root now has one more attribute. Saving again must show it, and both ways of writing
    // must still agree.
    out.Root().SetAttributeLast("title_dll_version", "153");
    EXPECT_EQ(out.SaveTitleText(), ToCrLf(std::string(kUtf8Declaration) + "\n" + out.SaveWithoutDeclaration()));
  }
}

TEST(XmlElement, AttributeGoesLast) {
  TXmlDocument d = TXmlDocument::ParseUntrusted("<a x=\"1\" v=\"old\" y=\"2\"/>", "Update");
  d.Root().SetAttributeLast("z", "3");
  // The attribute v already exists, between x and y. It isn't changed in place: it moves behind z
  // with its new value, so the order becomes x, y, z, v.
  d.Root().SetAttributeLast("v", "153");
  EXPECT_EQ(d.SaveWithoutDeclaration(), "<a x=\"1\" y=\"2\" z=\"3\" v=\"153\"/>\n");
}

TEST(XmlElement, CDataReachesTheReaderWhole) {
  // The texts try to end the section early, once with markup after the end mark that would become
  // elements if it got out. "]]" and "]>" are only parts of the mark and must come through too.
  const std::string texts[] = {"", "plain <b>&amp;</b>", "a]]>b", "]]>", "x]]>]]></QX5CMD><evil/>]]]]>>", "]]", "]>",
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<T>\xD0\x91\xD0\xBE \t</T>\n"};
  for (const std::string& t : texts) {
    TXmlDocument cmd = TXmlDocument::ParseUntrusted("<C><S/><I/></C>", "Command");
    cmd.Root().ChildElement(0).AppendCData(t);
    // A second text in the neighbour shows whether the first stayed within its own element.
    cmd.Root().ChildElement(1).AppendCData("second");
    std::string text = cmd.SaveWithoutDeclaration();
    // The text form is what the serialiser writes.
    EXPECT_EQ(text, "<C><S>" + CDataText(t) + "</S><I>" + CDataText("second") + "</I></C>\n");
    TXmlDocument back = TXmlDocument::ParseUntrusted(text, "Back");
    EXPECT_EQ(back.Root().ChildElement(0).Name(), "S") << text;
    EXPECT_EQ(back.Root().ChildElement(1).Name(), "I") << text;
    // No third child means nothing from the text became an element beside S and I; the next check
    // says the same for the inside of S.
    EXPECT_FALSE(back.Root().ChildElement(2)) << text;
    EXPECT_FALSE(back.Root().ChildElement(0).ChildElement(0)) << text;
    // The content of S is joined here from however many sections the text was split into. The
    // string belongs to the caller and must be released with xmlFree, so the check before that is
    // one that doesn't leave the test.
    xmlChar* c = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(back.Root().ChildElement(0).Handle()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c)), t) << text;
    xmlFree(c);
  }
  // The loop compares with CDataText, so it would accept whatever both sides agree on. Here the
  // exact form is fixed: an empty text gives an empty section, not <S/>.
  TXmlDocument cmd = TXmlDocument::ParseUntrusted("<C><S/></C>", "Command");
  cmd.Root().ChildElement(0).AppendCData("");
  EXPECT_EQ(cmd.SaveWithoutDeclaration(), "<C><S><![CDATA[]]></S></C>\n");
}

// One compiled stylesheet serves several threads at once.
TEST(XmlTransform, SharedBetweenThreads) {
  // The input lists the keys as 3, 1, 2, so a right answer needs the sort to have run in full in
  // that thread.
  auto s = TXsltStylesheet::Compile(
      Sheet("<xsl:template match=\"a\"><T><xsl:for-each select=\"b\"><xsl:sort select=\"@k\" data-type=\"number\"/>"
            "<i><xsl:value-of select=\"@k\"/></i></xsl:for-each></T></xsl:template>"),
      "Sort");
  std::vector<std::thread> ts;
  // Wrong results are counted and checked once after the join, so the threads share just the
  // stylesheet and this counter.
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // Each round parses its own input, 800 rounds over the four threads, so the documents are
      // never shared.
      for (int i = 0; i < 200; ++i) {
        TXmlDocument in = TXmlDocument::ParseUntrusted("<a><b k=\"3\"/><b k=\"1\"/><b k=\"2\"/></a>", "Update");
        if (s->Apply(in).SaveWithoutDeclaration() != "<T><i>1</i><i>2</i><i>3</i></T>\n") ++bad;
      }
    });
  // The threads hold references to the stylesheet and the counter, so they have to end before
  // either is destroyed and before the count is read.
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}
