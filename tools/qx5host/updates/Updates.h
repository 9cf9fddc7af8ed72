// The updates a replay feeds: files named on the command line or found in folders, each
// with its situation code and its text as the host passes it (UTF-16).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx5host {

struct TUpdate {
  std::string Path;     // as found
  std::string Name;     // file name without folder
  std::string Stem;     // base of the output file names: "007-5" for 007-5-close.xml
  int32_t Situation = 0;
  std::string Guid;     // the root element's guid attribute, when it has one
  std::u16string Xml;   // the text as the host passes it
  std::string Text;     // the same text as UTF-8, as the plug-in parses it
  std::string Encoding; // what the file's bytes are: "UTF-8", "UTF-16LE", "UTF-16BE", "not UTF-8"
  bool Bom = false;     // the file begins with a byte-order mark
  // What the root element says of the till's moment: its DateTime ("2026-12-22T13:05:40")
  // and the order's names, "" where it has none.
  std::string Time;
  std::string Table;      // Order/@orderName
  std::string TableName;  // Order/Table/@name
  // Every table the update speaks of: its order's name and table, a transfer's two
  // orders (FromOrder, ToOrder) and the tables an order edit moved it between. For a
  // text that is not well-formed, Time and these are what its lines still show.
  std::vector<std::string> Tables;
  std::string ParseError;  // why the text is not well-formed XML, "" when it is
  // For an update taken from a title log: the log's file name, the log's line where the
  // text begins, and the lines of the inserted previous update removed after line 2.
  std::string LogName;
  int LogLine = 0;
  int RemovedLines = 0;
};

// The line of the file a reader opens for line `n` of the update's text: the line of
// the title log for a logged update, else `n`; `file` is set to the file's name.
int SourceLine(const TUpdate& u, int n, std::string* file);

// Expands folders into their *.xml files in file-name order; files stay in the order
// given. On Windows, where the shell leaves wildcards to the program (and no file name
// can hold them), a name with '*' or '?' in its last part is expanded too, into the
// files it matches in file-name order, without regard to case. Folders that cannot be
// listed are reported in `errors`; a folder without update files or a pattern without
// a match gets a message in `nothingFound`. A folder written by a replay (it holds our
// index.tsv) gives only its recovered updates, the *.update.xml files, not the documents.
std::vector<std::string> CollectUpdateFiles(const std::vector<std::string>& args, std::vector<std::string>* errors,
                                            std::vector<std::string>* nothingFound);

// True when `name` matches the pattern: '*' any run of characters, '?' one character
// (UTF-8), ASCII letters without regard to case.
bool MatchesWildcard(const std::string& pattern, const std::string& name);

// The situation code from the file name: the number right after the first '-'.
bool SituationFromFileName(const std::string& name, int32_t* situation);

// Reads one update file. The situation comes from the file name, else from the root
// element's Situation attribute. False with a message naming the file otherwise.
bool ReadUpdate(const std::string& path, TUpdate* update, std::string* error);

// Makes an update of a text taken from elsewhere (a title log): `name` names it in the
// report, `stem` names its output files.
TUpdate UpdateFromText(const std::string& name, const std::string& stem, int32_t situation, const std::string& utf8);

}  // namespace qx5host
