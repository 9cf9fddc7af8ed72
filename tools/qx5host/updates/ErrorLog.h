// The reference error library's errors.log as the replay reads it: the lines written
// since the last look, each with its code and message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "updates/Updates.h"

namespace qx5host {

struct TErrorLine {
  int Code = 0;
  std::string Message;
  int Times = 1;  // how often the same line was written in a row
};

// The lines with repeats folded into one with a count.
std::vector<TErrorLine> Folded(const std::vector<TErrorLine>& lines);

class TErrorLogReader {
 public:
  // The errors.log in `folder`; what it holds already is not read.
  explicit TErrorLogReader(const std::string& folder);
  const std::string& Path() const { return path_; }
  // The complete lines written since the last call. When the library has cut the file
  // (errors.log moved to errors.log.1), the rest of the old file is read first.
  std::vector<TErrorLine> ReadNew();

 private:
  std::string path_;
  uint64_t offset_ = 0;
};

// Parses one line "time | code | level | message | exception text | system error";
// false when it is not such a line.
bool ParseErrorLine(const std::string& line, TErrorLine* out);

// The message with each "line N" also given as the line a reader opens: of the update's
// own file, or of the title log it came from. The plug-in parses the update with the
// previous one inserted after line 2, taking `insertedLines` lines there.
std::string WithFileLines(const std::string& message, int insertedLines, const TUpdate& update);

// The lines a program appends to a text file (the plug-in's title log), read as they
// come, each with its line number in the file.
class TTextTail {
 public:
  // What the file holds already is not read, but counted.
  explicit TTextTail(const std::string& path);
  const std::string& Path() const { return path_; }
  bool Exists() const;
  struct TLine {
    int Number;
    std::string Text;
  };
  std::vector<TLine> ReadNew();

 private:
  std::string path_;
  uint64_t offset_ = 0;
  int lines_ = 0;
};

}  // namespace qx5host
