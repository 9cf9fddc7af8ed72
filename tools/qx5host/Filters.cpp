// The filters of a report.
#include "Filters.h"

#include <cctype>

#include "ReplayCallBack.h"
#include "standart/Format.h"

namespace qx5host {

namespace {

// Turns a report's situation and time options into filters and decides for each outcome whether
// the report shows it. The two Parse functions bring option texts to one form, a set of codes or a
// bound with its seconds filled in, and return false with an error text for input they refuse.
// Shows can then work by set lookup and plain string comparison.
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
  // Both sides are two digits by now, so comparing them as text orders them as numbers: "23"
  // passes, "24" is refused.
  if (s.compare(at, 2, "24") >= 0 || s.compare(at + 3, 2, "60") >= 0) return false;
  *out = s.substr(at) + (n == 5 ? (upper ? ":59" : ":00") : "");
  return true;
}

bool InTime(const TFilter& f, const std::string& stamp) {
  if (f.From.empty() && f.To.empty()) return true;
  if (stamp.empty()) return false;
  const size_t t = stamp.find('T');
  const std::string clock = t == std::string::npos ? stamp : stamp.substr(t + 1);
  // A bound longer than the 8 characters of HH:MM:SS carries a date and is held against the whole
  // stamp; a shorter one is held against the clock alone and so applies on every day.
  auto below = [&](const std::string& bound) { return (bound.size() > 8 ? stamp : clock) < bound; };
  auto above = [&](const std::string& bound) { return (bound.size() > 8 ? stamp : clock) > bound; };
  return (f.From.empty() || !below(f.From)) && (f.To.empty() || !above(f.To));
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
    // The search starts at 1 so that a leading minus stays with its number: "-3" is not taken for
    // a range and is refused below.
    const size_t dash = item.find('-', 1);
    int32_t from = 0, to = 0;
    const bool ok = dash == std::string::npos
                        ? ParseInt32(item, &from) && (to = from, true)
                        : ParseInt32(item.substr(0, dash), &from) && ParseInt32(item.substr(dash + 1), &to);
    // The sign and the order are tested ahead of the subtraction, so it cannot overflow. 0-1000
    // still passes, 0-1001 is refused.
    if (!ok || from < 0 || to < from || to - from > 1000) {
      *error = "--situation needs situation codes such as 3,4,12 or 3-5, not '" + text + "'";
      return false;
    }
    // Codes go in item by item, so those ahead of a bad item are already in the set when false is
    // returned.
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
  if (dated && TimeOfDay(text, 11, upper, &clock)) {
    *bound = text.substr(0, 10) + "T" + clock;
    return true;
  }
  *error = option + " needs the till's time as HH:MM[:SS] or YYYY-MM-DD HH:MM[:SS], not '" + text + "'";
  return false;
}

// An empty filter lets everything pass and those that are set must all hold; the search through
// whole documents comes last.
bool Shows(const TFilter& f, const TOutcome& o) {
  const TUpdate& u = *o.Update;
  if (!f.Situations.empty() && !f.Situations.count(u.Situation)) return false;
  if (!f.Table.empty() && u.Table != f.Table && u.TableName != f.Table) return false;
  if (!InTime(f, u.Time)) return false;
  return f.Grep.empty() || Holds(o, f.Grep);
}

}  // namespace qx5host
