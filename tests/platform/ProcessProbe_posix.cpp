// Process facts from /proc; see ProcessProbe.h.
#include "platform/ProcessProbe.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

// POSIX leaves this declaration to the program. Spawn reads the list at each start, so what
// SetVariable changed reaches the children started afterwards.
extern char** environ;

namespace zqn {
namespace testprobe {

// The kernel lists one directory per thread here, named by its number, so skipping names with a
// leading dot drops just "." and "..". The result is 0 when the folder cannot be opened.
int ProcessThreadCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  while (dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.';
  if (d) closedir(d);
  return n;
}

// Each entry is a link to what the descriptor has open. The comparison is textual, so path must be
// absolute and spelled as the kernel reports it, with symbolic links resolved.
bool FileHeldOpen(const std::string& path) {
  bool open = false;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = d ? readdir(d) : nullptr) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no NUL, hence the explicit length. It fails for "." and "..", which the test
    // for a positive length skips.
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) open = true;
  }
  if (d) closedir(d);
  return open;
}

void SetVariable(const std::string& name, const char* value) {
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

TLoopbackListener::TLoopbackListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  if (socket_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const int fd = static_cast<int>(socket_);
  // Port 0 in addr lets the kernel pick a free port, and getsockname reads back which one. port_
  // is set only after listen succeeded too, so a port other than 0 means that connections are
  // accepted by the kernel.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::listen(fd, 4) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

TLoopbackListener::~TLoopbackListener() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

// The kernel completes the connection without an accept and keeps it queued after this end closes,
// so a later Connected still sees it.
bool TLoopbackListener::ConnectOnce() {
  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  if (c < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  const bool ok = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(c);
  return ok;
}

// Nothing is accepted, so a waiting connection is reported again by the next call. poll ignores a
// negative descriptor, so a listener without a socket gives false once waitMs has passed.
bool TLoopbackListener::Connected(int waitMs) {
  pollfd p{static_cast<int>(socket_), POLLIN, 0};
  return ::poll(&p, 1, waitMs) > 0;
}

namespace {

// A child whose standard output and error go to temporary files.
struct TChild {
  // Spawn fills this and Collect closes and deletes the files, so each Spawn needs one Collect,
  // even when it failed. mkstemp replaces the X's in the names in place.
  pid_t Pid = -1;
  std::string OutName = "/tmp/zqn_run_out_XXXXXX", ErrName = "/tmp/zqn_run_err_XXXXXX";
  int Out = -1, Err = -1;
};

bool Spawn(TChild& c, const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& env, const std::string& cwd) {
  c.Out = mkstemp(&c.OutName[0]);
  c.Err = mkstemp(&c.ErrName[0]);
  // The added variables replace those of the same name.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    // For "PATH=/bin" the name is "PATH", and the comparison covers its 5 characters with the "=",
    // so an added "PATHEXT=x" does not replace it.
    const std::string name(*e, std::strcspn(*e, "="));
    bool replaced = false;
    for (const std::string& added : env) replaced |= added.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, c.Out, 1);
  posix_spawn_file_actions_adddup2(&fa, c.Err, 2);
  // These actions run in the child before the program is loaded, so a relative program path is
  // resolved from cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  const bool ok = c.Out >= 0 && c.Err >= 0 &&
                  posix_spawn(&c.Pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&fa);
  return ok;
}

std::string ReadFrom(int fd) {
  std::string s;
  if (fd < 0) return s;
  char buf[65536];
  for (off_t at = 0;;) {
    // The child's output shares its file offset with this descriptor. pread leaves that offset
    // alone; a plain read would move the place where a running child writes next.
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return s;
}

TProgramRun Collect(TChild& c, bool started) {
  TProgramRun r;
  if (started) {
    int raw = 0;
    // A signal can interrupt the wait, which then has to be repeated. The files are read only
    // after the child has ended, so its output is complete.
    while (waitpid(c.Pid, &raw, 0) < 0 && errno == EINTR) {
    }
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  r.Out = ReadFrom(c.Out);
  r.Err = ReadFrom(c.Err);
  for (int fd : {c.Out, c.Err})
    if (fd >= 0) ::close(fd);
  ::unlink(c.OutName.c_str());
  ::unlink(c.ErrName.c_str());
  return r;
}

}  // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd) {
  TChild c;
  const bool started = Spawn(c, program, args, env, cwd);
  return Collect(c, started);
}

TProgramRun InterruptProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, size_t lines) {
  TChild c;
  const bool started = Spawn(c, program, args, env, "");
  if (started) {
    // 2000 rounds of 10 ms make the limit of 20 s. The interrupt is sent even if the lines never
    // came; a child that already ended is not yet waited for, so its process number cannot have
    // passed to another process.
    for (int i = 0; i < 2000; ++i) {
      const std::string out = ReadFrom(c.Out);
      if (static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) >= lines) break;
      ::usleep(10000);
    }
    ::kill(c.Pid, SIGINT);
  }
  return Collect(c, started);
}

}  // namespace testprobe
}  // namespace zqn
