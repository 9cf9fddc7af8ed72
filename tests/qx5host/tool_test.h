// Runs the qx5host program as a child process and collects what it wrote.
#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "WholeFile.h"
#include "platform/ProcessProbe.h"
#include "platform/platform.h"

namespace qx5host_test {

using TRun = zqn::testprobe::TProgramRun;
using zqn::testfiles::ReadAll;

inline std::string Quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  std::string d = std::filesystem::temp_directory_path().string();
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  return d;
}

// A new empty folder under the temporary folder, unique to this process and call.
inline std::string NewTempFolder(const std::string& what) {
  static int counter = 0;
  const std::string d = TempDir() + "/qx5host_" + what + "_" + std::to_string(zqn::platform::ProcessId()) + "_" +
                        std::to_string(++counter);
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  std::filesystem::create_directories(d, ec);
  return d;
}

inline std::string ToolPath() { return QX5HOST_TOOL; }

// The NAME=VALUE words of `env`, each added to the tool's environment.
inline std::vector<std::string> EnvWords(const std::string& env) {
  std::vector<std::string> words;
  std::istringstream s(env);
  for (std::string w; s >> w;) words.push_back(w);
  return words;
}

// Runs the host tool with the arguments; `env` holds NAME=VALUE words, `cwd` is the folder
// it runs in (the test's own when empty).
// What the tool wrote is compared with LF line ends: a Windows program writes CR LF.
inline TRun WithLfLines(TRun r) {
  for (std::string* s : {&r.Out, &r.Err})
    for (size_t p; (p = s->find("\r\n")) != std::string::npos;) s->erase(p, 1);
  return r;
}

// Runs the host tool with the arguments; `env` holds NAME=VALUE words, `cwd` is the folder
// it runs in (the test's own when empty).
inline TRun RunTool(const std::vector<std::string>& args, const std::string& env = "", const std::string& cwd = "") {
  return WithLfLines(zqn::testprobe::RunProgram(ToolPath(), args, EnvWords(env), cwd));
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// Starts the tool with the environment variable set, waits until its standard output
// holds `lines` lines (at most 20 s), interrupts it as Ctrl-C does and collects the run;
// Status is zqn::testprobe::kNotInterruptible where the system cannot do that.
inline TRun InterruptTool(const std::vector<std::string>& args, const std::string& envVar, size_t lines) {
  return WithLfLines(zqn::testprobe::InterruptProgram(ToolPath(), args, {envVar}, lines));
}

// Regular expressions of the C++ library (GoogleTest's own know no character classes on
// Windows): the whole text matches, or a part of it does.
MATCHER_P(MatchesPattern, pattern, "matches /" + std::string(pattern) + "/") {
  return std::regex_match(std::string(arg), std::regex(pattern));
}
MATCHER_P(ContainsPattern, pattern, "contains /" + std::string(pattern) + "/") {
  return std::regex_search(std::string(arg), std::regex(pattern));
}
// A text that stands for itself inside a pattern (a folder with backslashes, say).
inline std::string Literally(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

}  // namespace qx5host_test
