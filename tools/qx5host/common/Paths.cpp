// Paths between UTF-8 text and the system.
#include "common/Paths.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qx5host {

// Converts file names between UTF-8 text and std::filesystem paths, and moves whole files in
// binary mode so that no line end is translated.
fs::path PathOf(const std::string& utf8) { return fs::u8path(utf8); }

std::string TextOf(const fs::path& p) { return p.u8string(); }

std::string JoinedPath(const std::string& dir, const std::string& name) {
  return TextOf((PathOf(dir) / PathOf(name)).make_preferred());
}

std::string FileNameOf(const std::string& utf8) { return TextOf(PathOf(utf8).filename()); }

bool ReadWholeFile(const std::string& utf8Path, std::string* bytes) {
  std::ifstream in(PathOf(utf8Path), std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  // An empty file sets the fail bit on buf, not on in, so it still reads as success.
  if (in.bad()) return false;
  *bytes = buf.str();
  return true;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& bytes) {
  std::ofstream f(PathOf(utf8Path), std::ios::binary | std::ios::trunc);
  // After a failed open this writes nothing and the stream stays failed, which the return value
  // reports.
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace qx5host
