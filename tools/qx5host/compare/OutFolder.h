// The output folder of a replay (--out DIR): each command and its two title documents,
// named after the update, and index.tsv, one row per update. The folder is kept
// diff-able: a replay does not write over the files of an earlier one unless told to.
#pragma once

#include <string>
#include <vector>

#include "replay/Outcome.h"

namespace qx5host {

// True for the names this tool writes into an output folder (the documents, the index,
// the error library's and the title logs it directs there).
bool IsToolFile(const std::string& fileName);

// Creates the folder, or checks that it holds no files of an earlier replay; with
// `force` removes those files (and only those). False with a message otherwise.
bool PrepareOutFolder(const std::string& dir, bool force, std::string* error);

struct TIndexRow {
  unsigned Seq = 0;
  int Situation = 0;
  std::string File;       // the update's file
  std::string Delivered;  // "yes", "no", "dropped" or "not fed"
  std::string Documents;  // "send=NAME itv=NAME", "send=empty ...", "-" when none
  std::string Time;       // the till's time, the update's DateTime
};

// Writes each shown outcome's command and documents (indented unless `raw`) and, with
// `withUpdates` (a replay of title logs), its recovered update, and the index; a file
// that cannot be written is said on standard error.
void WriteOutFolder(const std::string& dir, bool withUpdates, bool raw, const std::vector<TOutcome>& outcomes);

// The index's text: a header line and one tab-separated row per update.
std::string IndexText(const std::vector<TIndexRow>& rows);
// Reads an index back (also one without the time column); false when the file is
// missing or not an index.
bool ReadIndex(const std::string& path, std::vector<TIndexRow>* rows);

}  // namespace qx5host
