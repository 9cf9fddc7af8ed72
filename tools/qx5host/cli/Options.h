// The command line of qx5host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "summary/Filters.h"

namespace qx5host {

struct TOptions {
  std::string Plugin;
  std::map<std::string, std::string> Sys;  // system parameters by full name
  std::map<int, std::string> Own;          // the plug-in's own parameters by number
  bool TestMode = false;
  int32_t Number = 1;
  double TimeoutSeconds = 60;
  std::string OutDir;
  bool Force = false;
  bool Raw = false;
  bool XmlFormat = false;
  bool Burst = false;
  bool Check = false;
  bool Summary = false;
  std::vector<std::string> FromLogs;  // oldest first
  std::string CompareDir;
  std::string HtmlFile;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Inputs;
  TFilter Filter;
};

// The levels the plug-in's title log knows.
extern const int kLogLevels[4];

// False with a one-line message for bad usage.
// `args` are the program's arguments, its own name first.
bool ParseOptions(const std::vector<std::string>& args, TOptions* o, std::string* error);

// The usage text (--help), made from the same table as the parser.
std::string Usage();

}  // namespace qx5host
