// Writes the seed corpus of update_fuzzer from XML files, in the fuzzer's input form
// (see update_fuzzer.cpp): each file as UTF-8 and as UTF-16LE, its own previous update,
// and each file after the one before it in the same folder, as a session sends them.
//   make_seeds <output folder> <xml file>...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUtf8[] = {'\x02'};   // UTF-8, with the version attribute
constexpr char kUtf16[] = {'\x03'};  // UTF-16LE, with the version attribute

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The situation code the host passes with the update: the one its root carries.
char SituationOf(const std::string& xml) {
  static const std::regex situation("Situation=\"([0-9]+)\"");
  std::smatch m;
  return std::regex_search(xml, m, situation) ? static_cast<char>(std::stoi(m[1].str()) & 0xFF) : '\0';
}

std::string Utf16Le(const std::string& utf8) {
  std::string r;
  for (char16_t u : zqn::platform::Utf8ToUtf16(utf8)) {
    r += static_cast<char>(u & 0xFF);
    r += static_cast<char>(u >> 8);
  }
  return r;
}

bool Write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds <output folder> <xml file>...\n");
    return 2;
  }
  const fs::path outDir = argv[1];
  // Made anew, so that the seeds of a file that is gone go too.
  fs::remove_all(outDir);
  fs::create_directories(outDir);
  fs::path lastFile;
  std::string last;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const fs::path file = argv[i];
    const std::string xml = ReadAll(file);
    const std::string situation(1, SituationOf(xml));
    // Names from the folder and the file, so that two folders' files do not collide.
    const std::string name = file.parent_path().filename().string() + "-" + file.stem().string();
    ok &= Write(outDir / ("utf8-" + name), std::string(kUtf8, 1) + situation + xml);
    ok &= Write(outDir / ("utf16-" + name), std::string(kUtf16, 1) + situation + Utf16Le(xml));
    if (!lastFile.empty() && lastFile.parent_path() == file.parent_path())
      ok &= Write(outDir / ("after-" + name), std::string(kUtf8, 1) + situation + last + '\0' + xml + '\0');
    lastFile = file;
    last = xml;
  }
  if (!ok) {
    std::fprintf(stderr, "make_seeds: cannot write the seeds to %s\n", outDir.string().c_str());
    return 1;
  }
  return 0;
}
