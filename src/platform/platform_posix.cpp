// POSIX implementation of the platform layer (files are in files_posix.cpp).
#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include "platform/resources.h"

namespace zqn {
namespace platform {

// The system code page is UTF-8 here.
AnsiString Utf8ToAnsi(const std::string& s) { return s; }
std::string AnsiToUtf8(const AnsiString& s) { return s; }
uint32_t AnsiCodePage() { return kUtf8CodePage; }

// ---- Time -------------------------------------------------------------------------

uint32_t GetTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The sum is made in 64 bits and cut to 32 only here, so unsigned subtraction of two readings
  // stays right across the wrap, for spans under about 49.7 days.
  return static_cast<uint32_t>(ms);
}

TLocalTime ToLocalTime(int64_t unixSeconds, int milli) {
  time_t t = static_cast<time_t>(unixSeconds);
  tm lt;
  localtime_r(&t, &lt);
  TLocalTime r;
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 gives 2024 and 1.
  r.Year = lt.tm_year + 1900;
  r.Month = lt.tm_mon + 1;
  r.Day = lt.tm_mday;
  r.Hour = lt.tm_hour;
  r.Minute = lt.tm_min;
  r.Second = lt.tm_sec;
  r.Milli = milli;
  r.DayOfWeek = lt.tm_wday;
  return r;
}

int64_t FromLocalTime(const TLocalTime& t) {
  tm lt{};
  lt.tm_year = t.Year - 1900;
  lt.tm_mon = t.Month - 1;
  lt.tm_mday = t.Day;
  lt.tm_hour = t.Hour;
  lt.tm_min = t.Minute;
  lt.tm_sec = t.Second;
  // -1 makes mktime work out from the zone's rules whether summer time applies; 0 would shift
  // summer times by an hour.
  lt.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&lt));
}

double UnixNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

TLocalTime Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // One clock reading supplies both parts, so they belong to the same second. The division
  // truncates: 999999999 ns gives 999, never 1000.
  return ToLocalTime(ts.tv_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// ---- The system --------------------------------------------------------------------

int GetLastSystemError() { return errno; }
void SetLastSystemError(int code) { errno = code; }

std::string SystemErrorText(int code) {
  char buf[256];
  buf[0] = 0;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU variant returns the text and may leave buf untouched, so its result is used; the
  // variant below returns an int and fills buf.
  const char* r = strerror_r(code, buf, sizeof buf);
  return r ? std::string(r) : std::string();
#else
  strerror_r(code, buf, sizeof buf);
  return buf;
#endif
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

TSystemVersion SystemVersion() {
  TSystemVersion v;
  struct utsname u;
  if (uname(&u) != 0) return v;
  v.Name = u.sysname;
  unsigned major = 0, minor = 0, build = 0;
  // Parsing stops at the first mismatch and the remaining numbers stay 0: "5.15.0-91-generic"
  // gives 5, 15, 0.
  std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
  v.Major = major;
  v.Minor = minor;
  v.Build = build;
  return v;
}

// ---- Modules ----------------------------------------------------------------------

static thread_local int tLoadErrorCode = 0;
static thread_local std::string tLoadErrorText;

std::string SystemModuleName(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string base = name;
  if (base.size() > 4 && CompareTextAZ(std::string_view(base).substr(base.size() - 4), ".dll") == 0) {
    base.resize(base.size() - 4);
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "lib" + base + ".so";
  }
  return base;
}

TModuleHandle LoadModule(const std::string& nameOrPath) {
  // dlopen need not set errno, so clearing it keeps an older error from being recorded as this
  // one's code. The code may thus be 0 while the text is set.
  errno = 0;
  void* h = dlopen(SystemModuleName(nameOrPath).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    tLoadErrorCode = errno;
    const char* e = dlerror();
    tLoadErrorText = e ? e : "";
  }
  return h;
}

void* GetModuleProc(TModuleHandle m, const char* name) {
  if (!m) return nullptr;
  return dlsym(m, name);
}

void FreeModule(TModuleHandle m) {
  if (m) dlclose(m);
}

bool ModuleIsLoaded(const std::string& nameOrPath) {
  // RTLD_NOLOAD yields a handle only for a module already loaded, but it also adds a reference.
  // Without the dlclose below, FreeModule could no longer bring the count to zero.
  void* h = dlopen(SystemModuleName(nameOrPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

int LastLoadErrorCode() { return tLoadErrorCode; }
std::string LastLoadErrorText() { return tLoadErrorText; }

std::string ModuleFileNameOf(const void* addressInModule) {
  Dl_info info;
  if (dladdr(addressInModule, &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    if (!p.empty() && p[0] != '/') {
      // With a null buffer realpath allocates the result, which is copied before it is freed. If
      // it fails, the relative path is returned.
      char* abs = realpath(p.c_str(), nullptr);
      if (abs) { p = abs; free(abs); }
    }
    return p;
  }
  return std::string();
}

// ---- Resources --------------------------------------------------------------------

__attribute__((weak)) const TResourceEntry* EmbeddedResources(size_t* count) {
  *count = 0;
  return nullptr;
}

TResource FindNamedResource(const std::string& name) {
  size_t n = 0;
  const TResourceEntry* t = EmbeddedResources(&n);
  for (size_t i = 0; i < n; ++i) {
    if (CompareTextAZ(t[i].Name, name) == 0) return TResource{t[i].Data, t[i].Size};
  }
  return TResource{nullptr, 0};
}

// ---- Memory blocks ----------------------------------------------------------------

namespace {
// The mutex guards both the map and the counter. Map nodes stay put when other blocks come and go,
// so a pointer from MemBlockLock holds until its own block is freed.
struct TMemBlocks {
  std::mutex m;
  std::map<TMemHandle, std::vector<unsigned char>> blocks;
  TMemHandle next = 1;
};
TMemBlocks& Blocks() {
  static TMemBlocks* b = new TMemBlocks;  // lives until the process ends
  return *b;
}
}  // namespace

TMemHandle MemBlockAlloc(size_t size) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> g(b.m);
  TMemHandle h = b.next++;
  // After handle 0xFFFFFFFF the counter wraps to 0, which means no block, so it moves on to 1.
  if (b.next == 0) b.next = 1;
  b.blocks[h].assign(size, 0);
  return h;
}

void* MemBlockLock(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> g(b.m);
  auto it = b.blocks.find(h);
  if (it == b.blocks.end()) return nullptr;
  // The mutex covers only the lookup, not the use of the bytes. A block of size 0 may give nullptr
  // here too.
  return it->second.data();
}

size_t MemBlockSize(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> g(b.m);
  auto it = b.blocks.find(h);
  return it == b.blocks.end() ? 0 : it->second.size();
}

bool MemBlockFree(TMemHandle h) {
  TMemBlocks& b = Blocks();
  std::lock_guard<std::mutex> g(b.m);
  return b.blocks.erase(h) != 0;
}

}  // namespace platform
}  // namespace zqn
