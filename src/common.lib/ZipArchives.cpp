// The ZIP archives of rotated logs; see ZipArchives.h. The archive is built in memory and
// written out whole, so that a failure part way leaves no half-written archive.
#include "common.lib/ZipArchives.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "standart/Format.h"

namespace zqn {

namespace {

// What the reader of an archiving failure can do about it.
const char* const kArchiveAdvice =
    "Check the free space and the permissions of the log folder; the log file is kept and archived at its "
    "next rotation.";

std::string ReadWholeFile(platform::IFileSystem& fs, const std::string& path) {
  platform::TFilePtr f = fs.OpenShared(path);
  if (!f) {
    throw EFileStreamError(Format("Cannot open file \"%s\". %s. %s", path,
                                  platform::SystemErrorText(platform::GetLastSystemError()), kArchiveAdvice));
  }
  int64_t size = f->Size();
  if (size < 0 || !f->SeekTo(0)) {
    throw EFileStreamError(Format("Cannot read file \"%s\". %s. %s", path,
                                  platform::SystemErrorText(platform::GetLastSystemError()), kArchiveAdvice));
  }
  std::string data;
  data.resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1u << 30);
    int32_t r = f->Read(&data[done], static_cast<int32_t>(chunk));
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  // A file that shrank meanwhile gives what it still holds.
  data.resize(done);
  return data;
}

void WriteWholeFile(platform::IFileSystem& fs, const std::string& path, const std::string& data) {
  fs.DeleteFile(path);
  platform::TFilePtr f = fs.CreateShared(path);
  if (!f) {
    throw EFileStreamError(Format("Cannot create file \"%s\". %s. %s", path,
                                  platform::SystemErrorText(platform::GetLastSystemError()), kArchiveAdvice));
  }
  // Writes append: a file of that name that could not be deleted would keep its bytes in
  // front of the archive.
  if (f->Size() != 0) {
    throw EFileStreamError(Format("Cannot replace file \"%s\": it could not be deleted. %s", path, kArchiveAdvice));
  }
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1u << 30);
    int32_t w = f->Write(data.data() + done, static_cast<int32_t>(chunk));
    if (w <= 0) {
      int err = platform::GetLastSystemError();
      f.reset();
      fs.DeleteFile(path);
      throw EFileStreamError(
          Format("Cannot write file \"%s\". %s. %s", path, platform::SystemErrorText(err), kArchiveAdvice));
    }
    done += static_cast<size_t>(w);
  }
}

// Owners of the library's handles. A source is reference counted: each owner holds one
// reference, and a handle given to the library moves out of its owner.
struct TZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct TZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct TMallocFree {
  void operator()(void* p) const { std::free(p); }
};
using TZipSource = std::unique_ptr<zip_source_t, TZipSourceFree>;
using TZipArchive = std::unique_ptr<zip_t, TZipDiscard>;
using TMallocBlock = std::unique_ptr<void, TMallocFree>;

class TZipError {
 public:
  TZipError() { zip_error_init(&e_); }
  ~TZipError() { zip_error_fini(&e_); }
  TZipError(const TZipError&) = delete;
  TZipError& operator=(const TZipError&) = delete;
  zip_error_t* get() { return &e_; }

 private:
  zip_error_t e_;
};

[[noreturn]] void ZipFailed(const std::string& archive, zip_error_t* ze) {
  throw EFileStreamError(Format("Cannot write archive \"%s\". %s. %s", archive, zip_error_strerror(ze), kArchiveAdvice));
}

[[noreturn]] void ZipFailed(const std::string& archive, int code) {
  TZipError ze;
  zip_error_set(ze.get(), code, 0);
  ZipFailed(archive, ze.get());
}

// Builds, in memory, the archive `existing` (empty: a new one) with one more item, and
// returns its bytes. itemName is asked with the number of items that were there.
std::string BuildArchive(const std::string& archive, const std::string& existing,
                         const std::function<std::string(int32_t)>& itemName, const std::string& content) {
  TZipError ze;
  // The buffer source holds the archive before and, once closed, after the change. It is
  // given a copy of its own to free: writing the archive back replaces the source's bytes
  // and frees the old ones, whatever it was told about their owner. One reference to the
  // source is ours, to read the result; the other goes to the opened archive.
  TMallocBlock before(existing.empty() ? nullptr : std::malloc(existing.size()));
  if (!existing.empty() && !before) ZipFailed(archive, ZIP_ER_MEMORY);
  if (before) std::memcpy(before.get(), existing.data(), existing.size());
  TZipSource src(zip_source_buffer_create(before.get(), existing.size(), 1, ze.get()));
  if (!src) ZipFailed(archive, ze.get());
  before.release();  // the source's now
  zip_source_keep(src.get());
  TZipArchive za(zip_open_from_source(src.get(), existing.empty() ? (ZIP_CREATE | ZIP_TRUNCATE) : 0, ze.get()));
  if (!za) {
    zip_source_free(src.get());  // the reference the archive did not take
    ZipFailed(archive, ze.get());
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  const std::string name = itemName(static_cast<int32_t>(count < 0 ? 0 : count));
  TMallocBlock copy(std::malloc(content.size() ? content.size() : 1));
  if (!copy) ZipFailed(archive, ZIP_ER_MEMORY);
  if (!content.empty()) std::memcpy(copy.get(), content.data(), content.size());
  TZipSource item(zip_source_buffer(za.get(), copy.get(), content.size(), 1));
  if (!item) ZipFailed(archive, zip_get_error(za.get()));
  copy.release();  // the item's now
  if (zip_file_add(za.get(), name.c_str(), item.get(), ZIP_FL_ENC_UTF_8) < 0) ZipFailed(archive, zip_get_error(za.get()));
  item.release();  // the archive's now
  if (zip_close(za.get()) < 0) ZipFailed(archive, zip_get_error(za.get()));
  za.release();  // closed and freed
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(src.get()) < 0)
    ZipFailed(archive, ZIP_ER_INTERNAL);
  std::string out(static_cast<size_t>(st.size), '\0');
  const zip_int64_t got = out.empty() ? 0 : zip_source_read(src.get(), &out[0], out.size());
  zip_source_close(src.get());
  if (got != static_cast<zip_int64_t>(out.size())) ZipFailed(archive, ZIP_ER_READ);
  return out;
}

}  // namespace

void ZipNewArchive(platform::IFileSystem& fs, const std::string& archivePath, const std::string& itemName,
                   const std::string& sourceFile) {
  std::string content = ReadWholeFile(fs, sourceFile);
  std::string zip = BuildArchive(archivePath, std::string(), [&](int32_t) { return itemName; }, content);
  WriteWholeFile(fs, archivePath, zip);
}

void ZipAddToArchive(platform::IFileSystem& fs, const std::string& archivePath,
                     const std::function<std::string(int32_t count, bool existed)>& itemName,
                     const std::string& sourceFile) {
  const bool existed = fs.FindFile(archivePath, nullptr);
  std::string existing = existed ? ReadWholeFile(fs, archivePath) : std::string();
  std::string content = ReadWholeFile(fs, sourceFile);
  std::string zip = BuildArchive(archivePath, existing, [&](int32_t count) { return itemName(count, existed); }, content);
  const std::string part = archivePath + ".part";
  WriteWholeFile(fs, part, zip);
  if (!fs.RenameFile(part, archivePath, true)) {
    int err = platform::GetLastSystemError();
    fs.DeleteFile(part);
    throw EFileStreamError(
        Format("Cannot write archive \"%s\". %s. %s", archivePath, platform::SystemErrorText(err), kArchiveAdvice));
  }
}

}  // namespace zqn
