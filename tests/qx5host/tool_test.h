// Runs the qx5host program as a child process and collects what it wrote.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WholeFile.h"

extern char** environ;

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

// A new empty folder under the temporary folder, unique to this process and call.
inline std::string NewTempFolder(const std::string& what) {
  static int counter = 0;
  const std::string d = TempDir() + "/qx5host_" + what + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::system(("rm -rf " + Quote(d) + " && mkdir -p " + Quote(d)).c_str());
  return d;
}

inline std::string ToolPath() { return std::string(ZQN_BUILD_DIR) + "/qx5host"; }

// Runs build/qx5host with the arguments; `env` is prefixed as NAME=VALUE words, `cwd` is
// the folder it runs in (the test's own when empty).
inline TRun RunTool(const std::vector<std::string>& args, const std::string& env = "", const std::string& cwd = "") {
  static int counter = 0;
  const std::string base = TempDir() + "/qx5host_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string cmd = (cwd.empty() ? "" : "cd " + Quote(cwd) + " && ") + env + " " + Quote(ToolPath());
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

// Starts the tool with the environment variable set, waits until its standard output
// holds `lines` lines (at most 20 s), sends it SIGINT and collects the run.
inline TRun InterruptTool(const std::vector<std::string>& args, const std::string& envVar, size_t lines) {
  const std::string dir = NewTempFolder("interrupt");
  const std::string out = dir + "/out", err = dir + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av;
  for (std::string& a : argv) av.push_back(&a[0]);
  av.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(envVar);
  std::vector<char*> ev;
  for (std::string& e : env) ev.push_back(&e[0]);
  ev.push_back(nullptr);
  pid_t pid = 0;
  TRun r;
  if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  for (int i = 0; i < 2000 && Lines(ReadAll(out)).size() < lines; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = ReadAll(out);
  r.Err = ReadAll(err);
  std::system(("rm -rf " + Quote(dir)).c_str());
  return r;
}

}  // namespace qx5host_test
