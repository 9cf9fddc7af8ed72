// What tests ask the system about their own process: how many threads it runs, whether it
// holds a file open, its environment as the libraries it loaded read it, and whether
// anything connected to a port it listens on; and programs it runs as child processes. One
// implementation per system (ProcessProbe_posix.cpp reads /proc, ProcessProbe_win32.cpp
// asks the system's snapshot and sharing rules).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqn {
namespace testprobe {

// Threads of this process now.
int ProcessThreadCount();
// True while this process holds the file open.
bool FileHeldOpen(const std::string& path);
// Sets the environment variable (nullptr removes it) for this process and for getenv in
// the libraries it loaded. Windows keeps no empty variables: "" removes it there too.
void SetVariable(const std::string& name, const char* value);

// What a child process wrote and how it ended.
struct TProgramRun {
  int Status = -1;  // the exit code; -1 when it could not be started or did not exit
  std::string Out, Err;
};
// Runs the program with the arguments (each passed as one argument, as it stands), the
// variables NAME=VALUE added to this process's environment, standard input empty, in the
// folder cwd (this process's own when empty), and waits for its end.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {}, const std::string& cwd = "");
// Starts the program as RunProgram does, waits until its standard output holds `lines`
// lines (at most 20 s), interrupts it as Ctrl-C at its terminal would, and collects the
// run. Status is kNotInterruptible where a test cannot interrupt a child that way (Windows:
// Ctrl-C reaches only the processes of a console, which the tests' children do not share).
constexpr int kNotInterruptible = -2;
TProgramRun InterruptProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, size_t lines);

// A TCP socket listening on a free port of the loopback address, for tests that prove
// that nothing connects.
class TLoopbackListener {
 public:
  TLoopbackListener();  // Port() is 0 when the socket could not be set up
  ~TLoopbackListener();
  TLoopbackListener(const TLoopbackListener&) = delete;
  TLoopbackListener& operator=(const TLoopbackListener&) = delete;
  int Port() const { return port_; }
  // True when a connection is waiting, or arrives within waitMs.
  bool Connected(int waitMs);
  // Opens a connection to the listener and closes it again; false when it failed.
  bool ConnectOnce();

 private:
  std::intptr_t socket_;
  int port_ = 0;
};

}  // namespace testprobe
}  // namespace zqn
