// File names in the tool are UTF-8 text; they become std::filesystem paths only where
// the system is asked, and text again at once. A path made from a narrow string without
// saying so is read in the system's 8-bit code page on Windows, which loses every
// character that page lacks: only these functions cross between the two.
#pragma once

#include <filesystem>
#include <string>

namespace qx5host {

// The path of a UTF-8 file name.
std::filesystem::path PathOf(const std::string& utf8);
// The UTF-8 text of a path.
std::string TextOf(const std::filesystem::path& p);
// `dir` and `name` joined, as UTF-8 text with the system's own separator throughout
// ("out\errors.log" on Windows also when the folder was named "out/").
std::string JoinedPath(const std::string& dir, const std::string& name);
// The last part of a path (the file's own name), as UTF-8 text.
std::string FileNameOf(const std::string& utf8);

// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& utf8Path, std::string* bytes);
// Writes the bytes as the whole file; false when that failed.
bool WriteWholeFile(const std::string& utf8Path, const std::string& bytes);

}  // namespace qx5host
