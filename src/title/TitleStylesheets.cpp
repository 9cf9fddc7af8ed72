// Compiled title stylesheets, one per resource name and process (see TitleStylesheets.h).
#include "title/TitleStylesheets.h"

#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/processexit.h"
#include "standart/Format.h"

namespace zqn {

namespace {

// Loads embedded stylesheets, splices the shared templates into them and keeps each outcome for
// the life of the process. TitleStylesheet does its work under the cache lock: it makes sure
// COMMON is loaded, then finds the entry or has Prepare build it. A failed entry has a null Sheet
// and a non-empty Error.
struct TCachedStylesheet {
  std::shared_ptr<const xml::TXsltStylesheet> Sheet;
  std::string Error;  // the message of a stylesheet that failed
};

// Resource names are found without regard to letter case.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return platform::CompareTextAZ(a, b) < 0; }
};

struct TStylesheetCache {
  std::mutex Lock;
  AnsiString CommonXSL;  // the text of COMMON; read once
  std::map<std::string, TCachedStylesheet, TNameLess> Sheets;  // by resource name
};

// Freed at an unload; left as it is at the end of the process (platform/processexit.h).
TStylesheetCache& Cache() {
  static struct TOwner {
    TStylesheetCache* Cache = new TStylesheetCache;
    ~TOwner() {
      if (!platform::ProcessEnding()) delete Cache;
    }
  } owner;
  return *owner.Cache;
}

// Turns every std::exception into Error, so a failure can be cached like a success.
TCachedStylesheet Prepare(const std::string& ResName, const AnsiString& CommonXSL) {
  TCachedStylesheet r;
  try {
    platform::TResource res = platform::FindNamedResource(ResName);
    if (!res.Data) throw Exception("Resource " + ResName + " not found");
    std::string text(res.Data, res.Size);
    r.Sheet = xml::TXsltStylesheet::Compile(Format(text, CommonXSL), ResName);
  } catch (const std::exception& e) {
    r.Error = e.what();
    if (r.Error.empty()) r.Error = "The stylesheet " + ResName + " could not be prepared";
    r.Error += ". This title document stays empty until the stylesheet is corrected and the library is built anew";
  }
  return r;
}

}  // namespace

bool HasStylesheetResource(const std::string& ResName) {
  return platform::FindNamedResource(ResName).Data != nullptr;
}

std::shared_ptr<const xml::TXsltStylesheet> TitleStylesheet(const std::string& ResName, std::string& error) {
  TStylesheetCache& c = Cache();
  std::lock_guard<std::mutex> g(c.Lock);
  if (c.CommonXSL.empty()) {
    platform::TResource common = platform::FindNamedResource("COMMON");
    if (!common.Data)
      throw Exception("Resource COMMON not found: the situation stylesheets cannot get their shared templates; "
                      "build the library anew with COMMON among its stylesheets");
    c.CommonXSL.assign(common.Data, common.Size);
  }
  auto it = c.Sheets.find(ResName);
  if (it == c.Sheets.end()) it = c.Sheets.emplace(ResName, Prepare(ResName, c.CommonXSL)).first;
  error = it->second.Error;
  return it->second.Sheet;
}

}  // namespace zqn
