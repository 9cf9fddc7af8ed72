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
  std::u16string Xml;
};

// Expands folders into their *.xml files in file-name order; files stay in the order
// given. Names that are neither a file nor a folder are reported in `errors`.
std::vector<std::string> CollectUpdateFiles(const std::vector<std::string>& args, std::vector<std::string>* errors);

// The situation code from the file name: the number right after the first '-'.
bool SituationFromFileName(const std::string& name, int32_t* situation);

// Reads one update file. The situation comes from the file name, else from the root
// element's Situation attribute. False with a message naming the file otherwise.
bool ReadUpdate(const std::string& path, TUpdate* update, std::string* error);

}  // namespace qx5host
