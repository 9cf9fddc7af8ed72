// The seed corpus of rotation_fuzzer: day archives of none, one and two items, a file that
// only looks like an archive, each with a log of a few bytes to some tens of KB.
//   make_rotation_seeds <folder>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Lines(size_t size, uint32_t seed) {
  std::string s;
  while (s.size() < size) {
    seed = seed * 1103515245u + 12345u;
    s += "15.03.2024 10:00:00:000 Queue " + std::to_string(seed % 9) + ", Situation " + std::to_string(seed % 22) +
         std::string(seed % 30, static_cast<char>('a' + seed % 26)) + "\r\n";
  }
  return s;
}

// An archive of the given items, as its bytes.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& items, const std::string& scratch) {
  std::filesystem::remove(scratch);
  int err = 0;
  zip_t* za = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return std::string();
  for (const auto& it : items) {
    zip_source_t* src = zip_source_buffer(za, it.second.data(), it.second.size(), 0);
    if (!src || zip_file_add(za, it.first.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) zip_source_free(src);
  }
  zip_close(za);
  std::ifstream in(scratch, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_rotation_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::string scratch = dir + "/.archive.zip";
  const std::string one = Zip({{"titles.20240315.log", Lines(3000, 1)}}, scratch);
  const std::string two = Zip({{"titles.20240315.log", Lines(9000, 2)}, {"titles.20240315_1.log", Lines(500, 3)}}, scratch);
  std::filesystem::remove(scratch);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"", "one line\r\n"},
      {"", Lines(20000, 4)},
      {one, Lines(12000, 5)},
      {two, Lines(40000, 6)},
      {one.substr(0, one.size() / 2), Lines(5000, 7)},
      {"PK\x05\x06" + std::string(18, '\0'), Lines(100, 8)},
  };
  int n = 0;
  for (const auto& s : seeds) {
    const uint32_t len = static_cast<uint32_t>(s.first.size());
    std::string input;
    for (int i = 0; i < 4; ++i) input += static_cast<char>(len >> (8 * i));
    input += s.first + s.second;
    std::ofstream out(dir + "/seed" + std::to_string(++n), std::ios::binary | std::ios::trunc);
    out << input;
  }
  return 0;
}
