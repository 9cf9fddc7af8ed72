// File utilities of the log files: local date-times as day numbers, directory listing by
// wildcard, and the ZIP archives that rotated logs may go into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "standart/stdtypes.h"

namespace zqn {

// A file could not be created, opened, read, written or archived.
class EFileStreamError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EFileStreamError"; }
};

// A local date-time: days since 30 December 1899, 00:00, the fraction being the time of day.
using TDateTime = double;

TDateTime EncodeDateTime(const platform::TLocalTime& t);
platform::TLocalTime DecodeDateTime(TDateTime dt);
TDateTime NowDateTime();
// Seconds since 1970-01-01 UTC (a file time stamp) as a local date-time.
TDateTime UnixToLocalDateTime(double unixSeconds);
// Local midnight of the day of dt.
TDateTime DateOf(TDateTime dt);
// "YYYYMMDD", and "YYYYMMDD HH:NN:SS".
std::string FormatDateYYYYMMDD(TDateTime dt);
std::string FormatDateTimeYYYYMMDDHHNNSS(TDateTime dt);

// Fills AFiles with folder part of AFileMask + name of every entry (file or folder) that
// matches the mask, in no particular order, and returns their number. AFiles must be given.
int32_t EnumFiles(const std::string& AFileMask, std::vector<std::string>* AFiles);
int32_t EnumFiles(platform::IFileSystem& fs, const std::string& AFileMask, std::vector<std::string>* AFiles);

// ZIP archives; item names are bare file names. Every failure raises EFileStreamError and
// leaves the source file alone.
//
// Writes a new archive at archivePath (replacing a file of that name) holding one item.
void ZipNewArchive(platform::IFileSystem& fs, const std::string& archivePath, const std::string& itemName,
                   const std::string& sourceFile);
// Adds sourceFile to the archive at archivePath, creating the archive when there is none.
// itemName is asked with the number of items already there and whether the archive existed.
// The archive is replaced only once the new one is complete.
void ZipAddToArchive(platform::IFileSystem& fs, const std::string& archivePath,
                     const std::function<std::string(int32_t count, bool existed)>& itemName,
                     const std::string& sourceFile);

}  // namespace zqn
