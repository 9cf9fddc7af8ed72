// A day archive's bytes and a log file through the rotation. The input is the bytes of the
// day's archive (titles.<today>.log.zip; none when empty) and of the log, which is over its
// limit and so goes into that archive at the first flush (dated naming, ZIP archives,
// synchronous mode). Oracle: the rotation either adds the log as the archive's last item,
// named by the number of items before it, and starts a new log; or it fails with
// EFileStreamError and leaves the archive and the log as they were. A crash, a leak, any
// other exception or any other outcome is a finding.
//   input: 4 bytes archive length (little-endian, taken modulo what follows), the
//          archive's bytes, the log's bytes
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common.lib/QueuedWriteFile.h"
#include "platform/platform.h"

namespace {

// A folder of this process's own, removed at its end (kept alive until then).
const std::string& Dir() {
  static const std::string* dir = [] {
    auto* d = new std::string((std::filesystem::temp_directory_path() /
                               ("zqn_rotation_fuzz_" + std::to_string(zqn::platform::ProcessId())))
                                  .string());
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Dir(), ec);
    });
    return d;
  }();
  return *dir;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

// Name and content of the archive's last item; false when it cannot be read.
bool LastItem(const std::string& path, zip_int64_t* count, std::string* name, std::string* content) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  bool ok = false;
  *count = zip_get_num_entries(za, 0);
  zip_stat_t st;
  if (*count > 0 && zip_stat_index(za, static_cast<zip_uint64_t>(*count - 1), 0, &st) == 0) {
    if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(*count - 1), 0)) {
      content->assign(static_cast<size_t>(st.size), '\0');
      const zip_int64_t got = content->empty() ? 0 : zip_fread(f, &(*content)[0], content->size());
      zip_fclose(f);
      *name = st.name;
      ok = got == static_cast<zip_int64_t>(content->size());
    }
  }
  zip_discard(za);
  return ok;
}

// The ZIP library is not instrumented, so coverage does not see how large a log is or how
// many items an archive holds: a branch per range lets the corpus keep large logs (the
// ones that once freed an archive twice) and archives of many items.
volatile int gRanges[16];
void NoteRange(int which, size_t n) {
  if (n > 0) gRanges[which * 4] = 1;
  if (n > 512) gRanges[which * 4 + 1] = 1;
  if (n > 8192) gRanges[which * 4 + 2] = 1;
  if (n > 65536) gRanges[which * 4 + 3] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zqn;
  if (size < 4) return 0;
  const uint32_t declared = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  const size_t rest = size - 4;
  const size_t archiveSize = rest == 0 ? 0 : declared % (rest + 1);
  const std::string archiveBytes(reinterpret_cast<const char*>(data) + 4, archiveSize);
  // The log is over its limit of 16 bytes, which the next line alone is not.
  std::string logBytes(reinterpret_cast<const char*>(data) + 4 + archiveSize, rest - archiveSize);
  if (logBytes.size() <= 16) logBytes.resize(17, '\n');

  NoteRange(0, archiveBytes.size());
  NoteRange(1, logBytes.size());

  const std::string& dir = Dir();
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
  const std::string log = dir + "/titles.log";
  const std::string day = FormatDateYYYYMMDD(NowDateTime());
  const std::string archive = dir + "/titles." + day + ".log.zip";
  if (!archiveBytes.empty()) WriteWhole(archive, archiveBytes);
  WriteWhole(log, logBytes);

  bool failed = false;
  {
    auto f = TQueuedWriteFile::Create(log, 16, 3, 64, {qwfoTestMode, qwfoZip, qwfoNewNaming});
    try {
      f->Write("next\n", 5);
    } catch (const EFileStreamError&) {
      failed = true;
    }
  }
  if (FormatDateYYYYMMDD(NowDateTime()) != day) return 0;  // midnight passed: other names
  if (failed) {
    if (ReadWhole(log) != logBytes) Finding("a failed rotation changed the log");
    if (!archiveBytes.empty() && ReadWhole(archive) != archiveBytes) Finding("a failed rotation changed the archive");
    if (archiveBytes.empty() && std::filesystem::exists(archive)) Finding("a failed rotation left an archive");
    return 0;
  }
  if (ReadWhole(log) != "next\n") Finding("the new log does not hold just the next line");
  zip_int64_t count = 0;
  std::string name, content;
  if (!LastItem(archive, &count, &name, &content)) Finding("the archive written cannot be read back");
  NoteRange(2, static_cast<size_t>(count) * 600);
  const std::string want = archiveBytes.empty() ? "titles." + day + ".log"
                                                : "titles." + day + "_" + std::to_string(count - 1) + ".log";
  if (name != want) Finding("the log went into the archive as " + name + ", not " + want);
  if (content != logBytes) Finding("the archive's last item is not the log");
  return 0;
}
