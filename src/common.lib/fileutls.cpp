// File utilities of the log files; see fileutls.h.
#include "common.lib/fileutls.h"

#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "standart/Format.h"

namespace zqn {

namespace {

const char* const kUnit = "common.lib/fileutls";

// What the reader of an archiving failure can do about it.
const char* const kArchiveAdvice =
    "Check the free space and the permissions of the log folder; the log file is kept and archived at its "
    "next rotation.";

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // year's end and shifts no later month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here and February month 11; (153 * month + 2) / 5 gives the days before that
  // month, 306 for January.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 y has become 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The reverse of DaysFromCivil, through the same 400-year eras of 146097 days and years that start
// in March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; the last term keeps the final day of an
  // era, 146096, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Needs m already converted: January and February belong to the next civil year.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day number of 1970-01-01 counted from 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

void Put2(std::string& s, int v) {
  s.push_back(static_cast<char>('0' + (v / 10) % 10));
  s.push_back(static_cast<char>('0' + v % 10));
}

std::string ReadWholeFile(platform::IFileSystem& fs, const std::string& path) {
  platform::TFilePtr f = fs.OpenShared(path);
  if (!f) {
    throw EFileStreamError(Format("Cannot open file \"%s\". %s. %s", path,
                                  platform::SystemErrorText(platform::GetLastSystemError()), kArchiveAdvice));
  }
  // The size is taken once, so bytes that a writer appends after this point are not in the result.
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
  // The old file goes first, so a later failure can leave nothing under path. A caller that must
  // keep the old content writes to another name and renames.
  fs.DeleteFile(path);
  platform::TFilePtr f = fs.CreateShared(path);
  if (!f) {
    throw EFileStreamError(Format("Cannot create file \"%s\". %s. %s", path,
                                  platform::SystemErrorText(platform::GetLastSystemError()), kArchiveAdvice));
  }
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1u << 30);
    int32_t w = f->Write(data.data() + done, static_cast<int32_t>(chunk));
    if (w <= 0) {
      // The error code is saved before closing and deleting, which could overwrite it.
      int err = platform::GetLastSystemError();
      f.reset();
      fs.DeleteFile(path);
      throw EFileStreamError(
          Format("Cannot write file \"%s\". %s. %s", path, platform::SystemErrorText(err), kArchiveAdvice));
    }
    done += static_cast<size_t>(w);
  }
}

[[noreturn]] void ZipFailed(const std::string& archive, zip_error_t* ze) {
  // The text belongs to ze, so it is copied before zip_error_fini frees it. Callers release their
  // archive and source beforehand, because this throws.
  std::string why = zip_error_strerror(ze);
  zip_error_fini(ze);
  throw EFileStreamError(Format("Cannot write archive \"%s\". %s. %s", archive, why, kArchiveAdvice));
}

// Builds, in memory, the archive `existing` (empty: a new one) with one more item, and
// returns its bytes. itemName is asked with the number of items that were there.
std::string BuildArchive(const std::string& archive, const std::string& existing,
                         const std::function<std::string(int32_t)>& itemName, const std::string& content) {
  zip_error_t ze;
  zip_error_init(&ze);
  // The buffer source holds the archive before and, once closed, after the change.
  zip_source_t* src = zip_source_buffer_create(existing.empty() ? nullptr : existing.data(), existing.size(), 0, &ze);
  if (!src) ZipFailed(archive, &ze);
  // zip_open_from_source takes over one reference and zip_close drops it; this second one keeps
  // src alive so that the finished bytes can be read back.
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, existing.empty() ? (ZIP_CREATE | ZIP_TRUNCATE) : 0, &ze);
  if (!za) {
    zip_source_free(src);
    ZipFailed(archive, &ze);
  }
  zip_int64_t count = zip_get_num_entries(za, 0);
  std::string name = itemName(static_cast<int32_t>(count < 0 ? 0 : count));
  // libzip releases this copy with free, hence malloc. Asking for at least 1 byte makes a null
  // result mean out of memory even for an empty log.
  void* copy = std::malloc(content.size() ? content.size() : 1);
  if (!copy) {
    zip_discard(za);
    zip_source_free(src);
    throw EFileStreamError(Format("Cannot write archive \"%s\". Out of memory. %s", archive, kArchiveAdvice));
  }
  if (!content.empty()) std::memcpy(copy, content.data(), content.size());
  zip_source_t* item = zip_source_buffer(za, copy, content.size(), 1);
  if (!item) {
    std::free(copy);
    // The error lives inside za, so it is copied out before zip_discard destroys za.
    zip_error_set(&ze, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
    zip_discard(za);
    zip_source_free(src);
    ZipFailed(archive, &ze);
  }
  // Takes over item on success only. Without ZIP_FL_OVERWRITE a name that is already in the
  // archive is an error, so itemName has to give a new one.
  if (zip_file_add(za, name.c_str(), item, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(item);
    zip_error_set(&ze, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
    zip_discard(za);
    zip_source_free(src);
    ZipFailed(archive, &ze);
  }
  // The content is compressed and written to src only here. A failed close leaves za open, so it
  // still has to be discarded.
  if (zip_close(za) < 0) {
    zip_error_set(&ze, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
    zip_discard(za);
    zip_source_free(src);
    ZipFailed(archive, &ze);
  }
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(src) < 0) {
    zip_error_set(&ze, ZIP_ER_INTERNAL, 0);
    zip_source_free(src);
    ZipFailed(archive, &ze);
  }
  out.resize(static_cast<size_t>(st.size));
  zip_int64_t got = out.empty() ? 0 : zip_source_read(src, &out[0], out.size());
  zip_source_close(src);
  zip_source_free(src);
  if (got != static_cast<zip_int64_t>(out.size())) {
    zip_error_set(&ze, ZIP_ER_READ, 0);
    ZipFailed(archive, &ze);
  }
  zip_error_fini(&ze);
  return out;
}

}  // namespace

// Noon of 1970-01-01 gives 25569.5: the day number plus the milliseconds of the day divided by
// 86400000.
TDateTime EncodeDateTime(const platform::TLocalTime& t) {
  int64_t days = DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) + kUnixEpochDay;
  double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Milli;
  return static_cast<double>(days) + ms / 86400000.0;
}

platform::TLocalTime DecodeDateTime(TDateTime dt) {
  platform::TLocalTime t{};
  double day = std::floor(dt);
  int64_t ms = static_cast<int64_t>(std::llround((dt - day) * 86400000.0));
  int64_t d = static_cast<int64_t>(day);
  // Rounding can reach a whole day: a fraction of 0.999999999 gives 86400000 ms, which becomes
  // 00:00 of the next day.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++d;
  }
  CivilFromDays(d - kUnixEpochDay, t.Year, t.Month, t.Day);
  t.Hour = static_cast<int>(ms / 3600000);
  t.Minute = static_cast<int>(ms / 60000 % 60);
  t.Second = static_cast<int>(ms / 1000 % 60);
  t.Milli = static_cast<int>(ms % 1000);
  // Sunday is 0; the second % keeps days before 1899-12-31 from going negative. Day 25569 gives
  // 25568 % 7 = 4, a Thursday.
  t.DayOfWeek = static_cast<int>(((d - 1) % 7 + 7) % 7);  // day 1 (31 Dec 1899) was a Sunday
  return t;
}

TDateTime NowDateTime() { return EncodeDateTime(platform::Now()); }

TDateTime UnixToLocalDateTime(double unixSeconds) {
  // floor keeps the fraction positive before 1970 too: -0.25 becomes second -1 and 750 ms.
  double whole = std::floor(unixSeconds);
  int milli = static_cast<int>((unixSeconds - whole) * 1000.0);
  return EncodeDateTime(platform::ToLocalTime(static_cast<int64_t>(whole), milli));
}

TDateTime DateOf(TDateTime dt) { return std::floor(dt); }

std::string FormatDateYYYYMMDD(TDateTime dt) {
  platform::TLocalTime t = DecodeDateTime(dt);
  std::string s;
  Put2(s, t.Year / 100);
  Put2(s, t.Year % 100);
  Put2(s, t.Month);
  Put2(s, t.Day);
  return s;
}

std::string FormatDateTimeYYYYMMDDHHNNSS(TDateTime dt) {
  platform::TLocalTime t = DecodeDateTime(dt);
  // Both parts decode the same dt, so a time that rounds up to midnight also shows the next day's
  // date.
  std::string s = FormatDateYYYYMMDD(dt);
  s.push_back(' ');
  Put2(s, t.Hour);
  s.push_back(':');
  Put2(s, t.Minute);
  s.push_back(':');
  Put2(s, t.Second);
  return s;
}

int32_t EnumFiles(const std::string& AFileMask, std::vector<std::string>* AFiles) {
  return EnumFiles(platform::RealFileSystem(), AFileMask, AFiles);
}

int32_t EnumFiles(platform::IFileSystem& fs, const std::string& AFileMask, std::vector<std::string>* AFiles) {
  ZQN_ASSERT(AFiles != nullptr, "Assertion failure", kUnit);
  AFiles->clear();
  const std::string folder = platform::ExtractFilePath(AFileMask);
  for (const platform::TDirEntry& e : fs.ListMatching(AFileMask)) AFiles->push_back(folder + e.Name);
  return static_cast<int32_t>(AFiles->size());
}

void ZipNewArchive(platform::IFileSystem& fs, const std::string& archivePath, const std::string& itemName,
                   const std::string& sourceFile) {
  // The source is read and the archive built in memory before archivePath is touched, so a failure
  // in either leaves an older archive as it was.
  std::string content = ReadWholeFile(fs, sourceFile);
  std::string zip = BuildArchive(archivePath, std::string(), [&](int32_t) { return itemName; }, content);
  WriteWholeFile(fs, archivePath, zip);
}

void ZipAddToArchive(platform::IFileSystem& fs, const std::string& archivePath,
                     const std::function<std::string(int32_t count, bool existed)>& itemName,
                     const std::string& sourceFile) {
  const bool existed = fs.FindFile(archivePath, nullptr);
  // An archive file of 0 bytes is treated as new by BuildArchive, yet itemName still gets existed
  // = true, with a count of 0.
  std::string existing = existed ? ReadWholeFile(fs, archivePath) : std::string();
  std::string content = ReadWholeFile(fs, sourceFile);
  std::string zip = BuildArchive(archivePath, existing, [&](int32_t count) { return itemName(count, existed); }, content);
  // WriteWholeFile deletes its target first, so the new archive is written under a name of its own
  // and the old one stays until the rename.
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
