// Checking the destinations and parameters of a replay.
#include "cli/Destinations.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/Paths.h"
#include "common/Text.h"
#include "platform/platform.h"
#include "standart/Format.h"

namespace fs = std::filesystem;
using zqn::Format;

namespace qx5host {

// Converts the values in place, so it must run once, after CheckDestinations, which still needs
// the title log's path as UTF-8. Later readers of Own turn that path back with AnsiToUtf8. When a
// value does not fit, those before it are already converted, so the options are no use after a
// false.
bool ParametersInCodePage(TOptions* opt, std::string* error) {
  auto fail = [&](const std::string& what, const std::string& value) {
    *error = Format("%s '%s' cannot be written in the system code page (%u), in which the plug-in reads its "
                    "parameters; use only characters that page holds", what, value, zqn::platform::AnsiCodePage());
    return false;
  };
  for (auto& [number, value] : opt->Own) {
    if (!FitsCodePage(value)) return fail(number == 0 ? "the title log's path" : Format("own parameter %d", number), value);
    value = zqn::platform::Utf8ToAnsi(value);
  }
  for (auto& [name, value] : opt->Sys) {
    if (!FitsCodePage(value)) return fail("the value of " + name, value);
    value = zqn::platform::Utf8ToAnsi(value);
  }
  return true;
}

bool CanWrite(const std::string& what, const std::string& path, std::string* error) {
  std::error_code ec;
  const fs::path p = PathOf(path);
  if (fs::is_directory(p, ec)) return *error = Format("%s %s is a folder; name a file", what, path), false;
  const bool existed = fs::exists(p, ec);
  // Append mode leaves the content of an existing file alone. The unnamed stream closes at the end
  // of this statement, which lets Windows remove the file on the next line.
  const bool ok = static_cast<bool>(std::ofstream(p, std::ios::binary | std::ios::app));
  if (!existed) fs::remove(p, ec);
  if (ok) return true;
  // A bare name such as page.html has no parent path, so the current folder is the one examined
  // for the message.
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  *error = fs::is_directory(folder, ec) ? Format("cannot write %s %s; name a file you may write", what, path)
                                        : Format("cannot write %s %s: the folder %s does not exist", what, path,
                                                 TextOf(folder));
  return false;
}

bool CheckDestinations(const TOptions& opt, std::string* error) {
  if (!opt.HtmlFile.empty() && !CanWrite("the page", opt.HtmlFile, error)) return false;
  // The plug-in makes the title log's missing folders itself.
  std::error_code missing;
  // An empty path stands for no parameter 0 and skips the check below.
  const fs::path log = opt.Own.count(0) ? PathOf(opt.Own.at(0)) : fs::path();
  if (!log.empty() && (!log.has_parent_path() || fs::exists(log.parent_path(), missing)) &&
      !CanWrite("the title log", opt.Own.at(0), error))
    return false;
  if (!opt.CompareDir.empty()) {
    std::error_code ec;
    // Opening a listing shows that the folder can be read, which is_directory alone would not.
    fs::directory_iterator listing(PathOf(opt.CompareDir), ec);
    if (ec || !fs::is_directory(PathOf(opt.CompareDir), ec))
      return *error = Format("cannot read the folder %s to compare with; name the --out folder of an earlier replay",
                             opt.CompareDir), false;
  }
  return true;
}


}  // namespace qx5host
