// Runs the qx5host program as a child process and collects what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WholeFile.h"

namespace qx5host_test {

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

using zqn::testfiles::ReadAll;

inline std::string Quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// Runs build/qx5host with the arguments; `env` is prefixed as NAME=VALUE words.
inline TRun RunTool(const std::vector<std::string>& args, const std::string& env = "") {
  static int counter = 0;
  const std::string base = TempDir() + "/qx5host_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string cmd = env + " " + Quote(std::string(ZQN_BUILD_DIR) + "/qx5host");
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") + " </dev/null";
  TRun r;
  int raw = std::system(cmd.c_str());
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = ReadAll(base + ".out");
  r.Err = ReadAll(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

}  // namespace qx5host_test
