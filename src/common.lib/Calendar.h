// Local date-times as day numbers, the form the log files' open dates and rotated names
// are reckoned in, and their "YYYYMMDD" texts.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zqn {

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

}  // namespace zqn
