// Local date-times as day numbers; see Calendar.h.
#include "common.lib/Calendar.h"

#include <cmath>
#include <cstdint>

namespace zqn {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is reckoned from March, so January and February count to the year before and a leap
  // day comes last.
  y -= m <= 2;
  // Division truncates toward zero; the shift by 399 puts year -1 in era -1, which keeps yoe
  // within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same eras of 146097 days and years from March.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day number of 1970-01-01 counted from 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;

// Appends the last two digits of v, which must not be negative.
void Put2(std::string& s, int v) {
  s.push_back(static_cast<char>('0' + (v / 10) % 10));
  s.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

// 1970-01-01 06:00 gives 25569 + 0.25.
TDateTime EncodeDateTime(const platform::TLocalTime& t) {
  int64_t days = DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) + kUnixEpochDay;
  double ms = ((t.Hour * 60.0 + t.Minute) * 60.0 + t.Second) * 1000.0 + t.Milli;
  return static_cast<double>(days) + ms / 86400000.0;
}

// Floor keeps the time of day positive before day 0 too: -0.25 is 18:00 on day -1.
platform::TLocalTime DecodeDateTime(TDateTime dt) {
  platform::TLocalTime t{};
  double day = std::floor(dt);
  int64_t ms = static_cast<int64_t>(std::llround((dt - day) * 86400000.0));
  int64_t d = static_cast<int64_t>(day);
  // A fraction less than half a millisecond short of midnight rounds up to a whole day; without
  // the carry the hour would be 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++d;
  }
  CivilFromDays(d - kUnixEpochDay, t.Year, t.Month, t.Day);
  t.Hour = static_cast<int>(ms / 3600000);
  t.Minute = static_cast<int>(ms / 60000 % 60);
  t.Second = static_cast<int>(ms / 1000 % 60);
  t.Milli = static_cast<int>(ms % 1000);
  t.DayOfWeek = static_cast<int>(((d - 1) % 7 + 7) % 7);  // day 1 (31 Dec 1899) was a Sunday
  return t;
}

TDateTime NowDateTime() { return EncodeDateTime(platform::Now()); }

// Floor keeps the milliseconds from going negative before 1970: -0.25 becomes second -1 and 750
// ms.
TDateTime UnixToLocalDateTime(double unixSeconds) {
  double whole = std::floor(unixSeconds);
  int milli = static_cast<int>((unixSeconds - whole) * 1000.0);
  return EncodeDateTime(platform::ToLocalTime(static_cast<int64_t>(whole), milli));
}

TDateTime DateOf(TDateTime dt) { return std::floor(dt); }

// The year goes out as two pairs, 2024 as "20" and "24".
std::string FormatDateYYYYMMDD(TDateTime dt) {
  platform::TLocalTime t = DecodeDateTime(dt);
  std::string s;
  Put2(s, t.Year / 100);
  Put2(s, t.Year % 100);
  Put2(s, t.Month);
  Put2(s, t.Day);
  return s;
}

// Date and time both come from decoding the same dt, so a carry at midnight shows in both.
std::string FormatDateTimeYYYYMMDDHHNNSS(TDateTime dt) {
  platform::TLocalTime t = DecodeDateTime(dt);
  std::string s = FormatDateYYYYMMDD(dt);
  s.push_back(' ');
  Put2(s, t.Hour);
  s.push_back(':');
  Put2(s, t.Minute);
  s.push_back(':');
  Put2(s, t.Second);
  return s;
}

}  // namespace zqn
