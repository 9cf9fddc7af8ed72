/*
 * Runs one XSLT transformation in memory and reports it as a TTransformResult. Both texts go
 * through the same parse step, which turns down entity declarations; the stylesheet is then
 * compiled, and a context with forbidding security preferences and its own error collector is set
 * up before the transformation is applied. A failure at one of these steps ends up in Error with
 * Ok left false. On success the result tree becomes canonical text, so callers compare strings and
 * own no libxml2 objects.
 */
#include "stylesheets/libxslt_run.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>

#include "stylesheets/stylesheet_fixtures.h"

namespace zqn_test {

namespace {

// Both libraries are set up once, before any test transforms.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    xmlInitParser();
    xsltInit();
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// Error callback in printf style. One message may arrive in several calls, so each piece is
// appended; a piece longer than 1023 characters is cut by vsnprintf.
void CollectError(void* ctx, const char* msg, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, msg);
  vsnprintf(buf, sizeof buf, msg, ap);
  va_end(ap);
  *static_cast<std::string*>(ctx) += buf;
}

// Parameter entities count as well as general ones, in both subsets. A DOCTYPE that declares no
// entities passes.
bool DeclaresEntities(xmlDocPtr doc) {
  for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset})
    if (dtd && (dtd->entities || dtd->pentities)) return true;
  return false;
}

// The caller owns the returned document. On null, *error is set.
xmlDocPtr ParseText(const std::string& text, const char* what, std::string* error) {
  xmlParserCtxtPtr p = xmlNewParserCtxt();
  xmlDocPtr doc = xmlCtxtReadMemory(p, text.data(), static_cast<int>(text.size()), what, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    // The error record belongs to the parser context, so its message is copied before the context
    // is freed below.
    const xmlError* e = xmlCtxtGetLastError(p);
    *error = std::string(what) + " is not well-formed: " + (e && e->message ? e->message : "?");
  } else if (DeclaresEntities(doc)) {
    *error = std::string(what) + " declares entities";
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(p);
  return doc;
}

}  // namespace

TTransformResult TransformWithLibxslt(const std::string& stylesheetText, const std::string& updateText) {
  TTransformResult r;
  xmlDocPtr input = ParseText(updateText, "update", &r.Error);
  if (!input) return r;
  xmlDocPtr styleDoc = ParseText(stylesheetText, "stylesheet", &r.Error);
  if (!styleDoc) {
    xmlFreeDoc(input);
    return r;
  }
  xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);  // owns styleDoc from here
  if (!style || style->errors) {
    r.Error = "stylesheet rejected by the XSLT processor (its messages are on stderr)";
    // Freeing a stylesheet also frees its document; when none was returned, styleDoc is still
    // ours.
    if (style) xsltFreeStylesheet(style); else xmlFreeDoc(styleDoc);
    xmlFreeDoc(input);
    return r;
  }
  xsltTransformContextPtr ctxt = xsltNewTransformContext(style, input);
  xsltSecurityPrefsPtr sec = xsltNewSecurityPrefs();
  for (xsltSecurityOption o : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                               XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
    xsltSetSecurityPrefs(sec, o, xsltSecurityForbid);
  xsltSetCtxtSecurityPrefs(sec, ctxt);
  std::string messages;
  xsltSetTransformErrorFunc(ctxt, &messages, CollectError);
  xmlDocPtr out = xsltApplyStylesheetUser(style, input, nullptr, nullptr, nullptr, ctxt);
  // A result tree can exist although the run stopped or met an error, so the state is checked too.
  if (!out || ctxt->state != XSLT_STATE_OK) {
    r.Error = "transformation failed: " + messages;
  } else {
    r.Ok = true;
    r.Canonical = CanonicalOfDoc(out);
    for (xmlNodePtr n = out->children; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE) ++r.TopLevelElements;
  }
  if (out) xmlFreeDoc(out);
  // The context refers to the stylesheet, the preferences and the input, so it goes before them.
  xsltFreeTransformContext(ctxt);
  xsltFreeSecurityPrefs(sec);
  xsltFreeStylesheet(style);
  xmlFreeDoc(input);
  return r;
}

}  // namespace zqn_test
