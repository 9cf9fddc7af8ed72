// The filters of a report.
#include "summary/Filters.h"

#include <algorithm>
#include <cctype>

#include "common/Text.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

bool Digits(const std::string& s, size_t at, size_t n) {
  if (s.size() < at + n) return false;
  for (size_t i = at; i < at + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// "HH:MM" or "HH:MM:SS" from `at` to the end; the seconds added when missing.
bool TimeOfDay(const std::string& s, size_t at, bool upper, std::string* out) {
  const size_t n = s.size() - at;
  if ((n != 5 && n != 8) || !Digits(s, at, 2) || s[at + 2] != ':' || !Digits(s, at + 3, 2)) return false;
  if (n == 8 && (s[at + 5] != ':' || !Digits(s, at + 6, 2))) return false;
  if (s.compare(at, 2, "24") >= 0 || s.compare(at + 3, 2, "60") >= 0 || (n == 8 && s.compare(at + 6, 2, "60") >= 0))
    return false;
  *out = s.substr(at) + (n == 5 ? (upper ? ":59" : ":00") : "");
  return true;
}

// A calendar date "YYYY-MM-DD" that exists (no 30 February, no month 13).
bool RealDate(const std::string& s) {
  const int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap);
}

bool InTime(const TFilter& f, const std::string& stamp) {
  if (f.From.empty() && f.To.empty()) return true;
  if (stamp.empty()) return false;
  const size_t t = stamp.find('T');
  // A dated bound compares with the whole stamp, a time of day with the clock.
  auto key = [&](const std::string& bound) {
    return bound.size() > 8 && t != std::string::npos ? stamp : stamp.substr(t == std::string::npos ? 0 : t + 1);
  };
  auto limit = [&](const std::string& bound) { return bound.size() > 8 && t == std::string::npos ? bound.substr(11) : bound; };
  return (f.From.empty() || key(f.From) >= limit(f.From)) && (f.To.empty() || key(f.To) <= limit(f.To));
}

bool Holds(const TOutcome& o, const std::string& text) {
  if (o.Update->Text.find(text) != std::string::npos) return true;
  for (const TTitleCommand& c : o.Commands)
    if (c.SendTitle.find(text) != std::string::npos || c.ItvTitle.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

bool ParseSituationList(const std::string& text, std::set<int>* situations, std::string* error) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    const size_t dash = item.find('-', 1);
    int32_t from = 0, to = 0;
    const bool ok = dash == std::string::npos
                        ? ParseInt32(item, &from) && (to = from, true)
                        : ParseInt32(item.substr(0, dash), &from) && ParseInt32(item.substr(dash + 1), &to);
    if (!ok || from < 0 || to < from || to - from > 1000) {
      *error = "--situation needs situation codes such as 3,4,12 or 3-5, not '" + text + "'";
      return false;
    }
    for (int32_t s = from; s <= to; ++s) situations->insert(s);
    at = comma + 1;
  }
  return true;
}

bool ParseTimeBound(const std::string& option, const std::string& text, bool upper, std::string* bound,
                    std::string* error) {
  std::string clock;
  if (TimeOfDay(text, 0, upper, &clock)) {
    *bound = clock;
    return true;
  }
  const bool dated = Digits(text, 0, 4) && text.size() > 10 && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
                     Digits(text, 8, 2) && (text[10] == 'T' || text[10] == ' ');
  if (dated && TimeOfDay(text, 11, upper, &clock) && RealDate(text)) {
    *bound = text.substr(0, 10) + "T" + clock;
    return true;
  }
  *error = option + " needs the till's time as HH:MM[:SS] or YYYY-MM-DD HH:MM[:SS], not '" + text + "'";
  return false;
}

// A time of day alone names a moment of the session: the first day of the session on
// which that time lies at or after `after`, else its last day; so a session across
// midnight reads --from 23:30 --to 00:30 as the half hour around it.
std::string OnSessionDay(const std::string& clock, const std::set<std::string>& days, const std::string& after) {
  std::string last;
  for (const std::string& day : days) {
    last = day + "T" + clock;
    if (last >= after) return last;
  }
  return last;
}

bool ResolveTimeBounds(TFilter* f, const std::vector<TUpdate>& updates, std::string* error) {
  std::set<std::string> days;
  std::string start;
  for (const TUpdate& u : updates) {
    if (u.Time.size() < 19 || u.Time[10] != 'T') continue;
    days.insert(u.Time.substr(0, 10));
    if (start.empty()) start = u.Time;
  }
  if (!days.empty() && !f->From.empty() && f->From.size() <= 8) f->From = OnSessionDay(f->From, days, start);
  if (!days.empty() && !f->To.empty() && f->To.size() <= 8)
    f->To = OnSessionDay(f->To, days, f->From.empty() ? start : f->From);
  if (f->From.empty() || f->To.empty() || f->From.size() != f->To.size() || f->From <= f->To) return true;
  *error = "--from comes after --to: no update could be shown";
  if (!start.empty())
    *error += " (this session begins " + start.substr(0, 10) + " " + start.substr(11) +
              "; give the bounds with their dates, --from 'YYYY-MM-DD HH:MM', to name other days)";
  return false;
}

bool Shows(const TFilter& f, const TOutcome& o) {
  const TUpdate& u = *o.Update;
  // An update that brought no command is shown unless a field its text still shows
  // leaves it out: a reader looking for trouble must not lose it to a filter.
  const bool lenient = o.Command() == nullptr;
  if (!f.Situations.empty() && !f.Situations.count(u.Situation)) return false;
  if (!f.Table.empty() && !(lenient && u.Tables.empty()) &&
      std::find(u.Tables.begin(), u.Tables.end(), f.Table) == u.Tables.end())
    return false;
  if (!(lenient && u.Time.empty()) && !InTime(f, u.Time)) return false;
  return f.Grep.empty() || Holds(o, f.Grep);
}

}  // namespace qx5host
