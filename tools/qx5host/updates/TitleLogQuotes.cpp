// Choosing the title-log lines that say why an update was not delivered.
#include "updates/TitleLogQuotes.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "standart/Format.h"

namespace qx5host {

namespace {

// Turns title-log lines into at most kTitleLogQuotes quotes. Lines that begin with a time stamp
// become entries; the entries that tell of a dropped update or a failed report are chosen first,
// the earliest others fill the free places, and the choice is put back into log order. System
// error numbers get their words only when the quotes are formatted.
bool Stamped(const std::string& l) { return l.size() >= 24 && std::isdigit(static_cast<unsigned char>(l[0])) && l[2] == '.'; }

// The line with the system error it names said in words.
std::string WithWords(const std::string& text) {
  const std::string key = "Windows error ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return text;
  // atoi stops at the first non-digit, so "Windows error 126." gives 126. Without digits it gives
  // 0, which has no words and leaves the text unchanged.
  const std::string words = SystemErrorInWords(std::atoi(text.c_str() + at + key.size()));
  return words.empty() ? text : text + " (" + words + ")";
}

}  // namespace

std::string SystemErrorInWords(int code) {
  switch (code) {
    case 2: return "error 2: the file was not found";
    case 3: return "error 3: the folder was not found";
    case 5: return "error 5: access was denied";
    case 126: return "error 126: the library was not found";
    case 127: return "error 127: the library lacks an entry point the plug-in needs";
    case 193: return "error 193: the file is not a library for this system (32 or 64 bits?)";
    default: return "";
  }
}

std::vector<std::string> QuotedTitleLogLines(const std::vector<TTextTail::TLine>& lines, const std::string& file) {
  struct TEntry {
    int Number;
    std::string Text;
  };
  std::vector<TEntry> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Stamped(lines[i].Text)) continue;
    // The entry keeps the number of its stamped line, also when the next line is joined to it.
    TEntry e{lines[i].Number, lines[i].Text};
    // The error a failed report was reporting may follow on a line of its own.
    if (e.Text.find("Error report failed:") != std::string::npos && i + 1 < lines.size() &&
        !Stamped(lines[i + 1].Text) && !lines[i + 1].Text.empty() && lines[i + 1].Text[0] != '<')
      e.Text += " " + lines[++i].Text;
    entries.push_back(std::move(e));
  }
  std::vector<size_t> chosen;
  // The size stands for "none found", as no entry has that index.
  size_t lastFailedReport = entries.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Text.find("Update dropped after") != std::string::npos) chosen.push_back(i);
    if (entries[i].Text.find("Error report failed:") != std::string::npos) lastFailedReport = i;
  }
  if (lastFailedReport < entries.size()) chosen.push_back(lastFailedReport);
  // With eight entries, a drop at 6 and a failed report at 4, this adds 0, 1 and 2; sorted, the
  // quotes are 0, 1, 2, 4 and 6.
  for (size_t i = 0; i < entries.size() && chosen.size() < kTitleLogQuotes; ++i)
    if (std::find(chosen.begin(), chosen.end(), i) == chosen.end()) chosen.push_back(i);
  if (chosen.size() > kTitleLogQuotes) chosen.resize(kTitleLogQuotes);
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::string> quoted;
  for (size_t i : chosen) quoted.push_back(zqn::Format("%s:%d: %s", file, entries[i].Number, WithWords(entries[i].Text)));
  return quoted;
}

}  // namespace qx5host
