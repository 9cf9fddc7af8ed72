// Reading errors.log.
#include "updates/ErrorLog.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/Paths.h"
#include "common/Text.h"
#include "standart/Format.h"

namespace fs = std::filesystem;

namespace qx5host {

namespace {

// A file that is missing or cannot be measured counts as empty, so a log created after the reader
// starts is read from its first byte.
uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(PathOf(path), ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

// The complete lines of the file from `offset` on; `offset` moves past them.
void ReadLines(const std::string& path, uint64_t* offset, std::vector<TErrorLine>* out) {
  // Binary mode keeps the '\r' in the line, so that its size plus one for the '\n' is the number
  // of bytes to move the offset by.
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(*offset));
  std::string line;
  while (std::getline(in, line)) {
    // getline meets the end of the file only when the last line has no '\n' yet. The offset stays
    // before that piece, and the next call reads the line whole.
    if (in.eof()) break;  // a line still being written
    *offset += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TErrorLine e;
    // A line that does not parse is dropped for good, since the offset has already moved past it.
    if (ParseErrorLine(line, &e)) out->push_back(e);
  }
}

}  // namespace

// path_ has to stay declared before offset_ in the class, because the size is taken from the path
// just built.
TErrorLogReader::TErrorLogReader(const std::string& folder)
    : path_(JoinedPath(folder, "errors.log")), offset_(FileSize(path_)) {}

std::vector<TErrorLine> TErrorLogReader::ReadNew() {
  std::vector<TErrorLine> lines;
  // A file shorter than the offset has been replaced. With an offset of 5000 and a new file of 300
  // bytes, errors.log.1 is read from byte 5000 and then errors.log from 0, which keeps the lines
  // in the order written.
  if (FileSize(path_) < offset_) {
    ReadLines(path_ + ".1", &offset_, &lines);
    offset_ = 0;
  }
  ReadLines(path_, &offset_, &lines);
  return lines;
}

std::vector<TErrorLine> Folded(const std::vector<TErrorLine>& lines) {
  std::vector<TErrorLine> r;
  for (const TErrorLine& e : lines) {
    // Only neighbours are folded: A, A, B, A becomes A twice, B, A. Adding Times instead of 1
    // keeps the counts right for lines that were folded before.
    if (!r.empty() && r.back().Code == e.Code && r.back().Message == e.Message) {
      r.back().Times += e.Times;
    } else {
      r.push_back(e);
    }
  }
  return r;
}

// From "t | -12 | e | text | x | y" it takes the code -12 and the message "text"; the time and
// level are not checked. All the tests come before the first assignment, so a rejected line leaves
// *out unchanged.
bool ParseErrorLine(const std::string& line, TErrorLine* out) {
  const std::string sep = " | ";
  const size_t a = line.find(sep);
  if (a == std::string::npos) return false;
  const size_t b = line.find(sep, a + sep.size());
  if (b == std::string::npos) return false;
  const size_t c = line.find(sep, b + sep.size());
  if (c == std::string::npos) return false;
  const std::string code = line.substr(a + sep.size(), b - a - sep.size());
  if (code.empty() || code.find_first_not_of("-0123456789") != std::string::npos) return false;
  out->Code = std::stoi(code);
  // The message ends at the next separator; a message holding " | " itself is cut there.
  const size_t d = line.find(sep, c + sep.size());
  out->Message = line.substr(c + sep.size(), d == std::string::npos ? std::string::npos : d - c - sep.size());
  return true;
}

std::string WithFileLines(const std::string& message, int insertedLines, const TUpdate& update) {
  const int fileLines = LineCount(update.Text);
  std::string fileName;
  auto lineOf = [&](int n) {
    const int line = SourceLine(update, n, &fileName);
    return zqn::Format("line %d of %s", line, fileName);
  };
  std::string r;
  const std::string word = "line ";
  size_t at = 0;
  for (;;) {
    size_t found = message.find(word, at);
    // With nothing inserted the loop ends on its first pass and the message is returned unchanged.
    if (found == std::string::npos || insertedLines <= 0) break;
    size_t end = found + word.size();
    while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) ++end;
    // "line " without a number, or as the tail of a longer word as in "newline 5", is copied as it
    // stands. Moving past it keeps the search from finding it again.
    if (end == found + word.size() || (found > 0 && std::isalpha(static_cast<unsigned char>(message[found - 1])))) {
      r += message.substr(at, end - at);
      at = end;
      continue;
    }
    const int n = std::stoi(message.substr(found + word.size(), end - found - word.size()));
    std::string mapped;
    if (n <= 2) {
      mapped = lineOf(n);
    } else if (n <= 2 + insertedLines) {
      mapped = "in the previous update, which the plug-in inserted after line 2";
    } else if (n - insertedLines <= fileLines) {
      mapped = lineOf(n - insertedLines);
    } else {
      mapped = zqn::Format("the end of %s", update.Name);
    }
    r += message.substr(at, end - at) + " [" + mapped + "]";
    at = end;
  }
  return r + message.substr(at);
}

// When the file cannot be read, the offset and the count stay 0, and the first line to appear
// later is number 1.
TTextTail::TTextTail(const std::string& path) : path_(path) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return;
  offset_ = text.size();
  for (char c : text) lines_ += c == '\n';
}

bool TTextTail::Exists() const {
  std::error_code ec;
  return fs::is_regular_file(PathOf(path_), ec);
}

std::vector<TTextTail::TLine> TTextTail::ReadNew() {
  std::vector<TLine> r;
  std::ifstream in(PathOf(path_), std::ios::binary);
  if (!in) return r;
  in.seekg(static_cast<std::streamoff>(offset_));
  // As in ReadLines, an unfinished last line is left for the next call, and neither the offset nor
  // the line count moves.
  for (std::string line; std::getline(in, line) && !in.eof();) {
    offset_ += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The count goes up before it is used: after 120 line breaks already in the file, the first
    // new line is number 121.
    r.push_back({++lines_, line});
  }
  return r;
}

}  // namespace qx5host
