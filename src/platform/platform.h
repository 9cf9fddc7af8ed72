// The platform layer: the only code that talks to the operating system. Plain types and
// functions with one implementation per system (*_posix.cpp, *_win32.cpp) and a portable
// part (platform.cpp). Files live in files.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/threads.h"

namespace zqn {

// 8-bit text in the system code page (UTF-8 on POSIX, the ANSI code page on Windows). The alias tells the reader which
// bytes are meant; convert through the functions below.
using AnsiString = std::string;

namespace platform {

// The system family the layer was built for, where a caller's expectation depends on it.
#ifdef _WIN32
constexpr bool kPosixSystem = false;
#else
constexpr bool kPosixSystem = true;
#endif

// ---- Text -------------------------------------------------------------------------
// Invalid sequences (in UTF-16 an unpaired surrogate) become U+FFFD; nothing raises.
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);  // a NUL inside s is kept
std::string Utf16ToUtf8(const char16_t* s);        // NUL-terminated; nullptr gives ""
// Replaces out with the UTF-8 form of the NUL-terminated text s (nullptr: empty text). out
// keeps its memory, whose size only grows: a string reused from text to text soon stops
// allocating.
// From the first 8-byte boundary on, four units are read at a time with aligned 8-byte
// reads while they are ASCII. Such a read never reaches beyond the aligned block that
// holds the terminator, so it touches no memory page the text does not reach.
void Utf16ToUtf8(const char16_t* s, std::string& out);
// Names of files, resources and classes compare without regard to case in ASCII only:
// A-Z read as a-z, every other byte (UTF-8 sequences included) as it stands.
constexpr char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Below zero, zero or above zero as a sorts before, with or after b: byte by byte after
// LowerAZ, bytes unsigned, and a text that is the start of the other before it (the order
// of strcasecmp in the C locale). A NUL is a byte like any other.
int CompareTextAZ(std::string_view a, std::string_view b);
// Characters the code page lacks become its default replacement character.
AnsiString Utf8ToAnsi(const std::string& s);
std::string AnsiToUtf8(const AnsiString& s);
// The code page of AnsiString: 65001 (UTF-8) on POSIX, the system's ANSI code page on
// Windows (1252 on a Western European till).
constexpr uint32_t kUtf8CodePage = 65001;
uint32_t AnsiCodePage();

// ---- Time -------------------------------------------------------------------------
// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
uint32_t GetTickCount();

struct TLocalTime {
  int Year, Month, Day;             // Month 1..12, Day 1..31
  int Hour, Minute, Second, Milli;  // 0..23, 0..59, 0..59, 0..999
  int DayOfWeek;                    // 0 = Sunday
};
TLocalTime Now();
// Seconds since 1970-01-01 UTC with milliseconds, as a double.
double UnixNow();
TLocalTime ToLocalTime(int64_t unixSeconds, int milli = 0);
int64_t FromLocalTime(const TLocalTime& t);  // back to Unix seconds (milliseconds dropped)

void Sleep(uint32_t ms);

// ---- The system --------------------------------------------------------------------
// The thread's last system error: errno on POSIX, GetLastError on Windows.
int GetLastSystemError();
void SetLastSystemError(int code);
// The system's text for the code, without a closing period or line break.
std::string SystemErrorText(int code);
// The codes of the failures that the library and its test doubles name, as the system
// numbers them.
#ifdef _WIN32
constexpr int kErrFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr int kErrAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr int kErrIo = 29;            // ERROR_WRITE_FAULT
constexpr int kErrDiskFull = 112;     // ERROR_DISK_FULL
#else
constexpr int kErrFileNotFound = 2;   // ENOENT
constexpr int kErrAccessDenied = 13;  // EACCES
constexpr int kErrIo = 5;             // EIO
constexpr int kErrDiskFull = 28;      // ENOSPC
#endif

struct TSystemVersion {
  uint32_t Major = 0, Minor = 0, Build = 0;
  std::string Name;  // the system's name, e.g. "Windows" or "Linux"
};
// The version of the running system as the system itself reports it.
TSystemVersion SystemVersion();
// The running process's number (names of files and folders that must not collide).
uint32_t ProcessId();

// ---- Synchronisation ----------------------------------------------------------------
// A critical section may be entered again by the thread that holds it.
class TCriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  // BasicLockable, so std::lock_guard works.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

enum class TWaitResult { wrSignaled, wrTimeout };
constexpr uint32_t INFINITE_WAIT = kWaitForever;

// An event with the two resetting kinds of the system's events.
class TEvent {
 public:
  TEvent(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}
  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE_WAIT);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  const bool manual_;
  bool state_;
};

// ---- Modules ---------------------------------------------------------------------
using TModuleHandle = void*;
// The file the system's loader is asked for: on POSIX a bare "NAME.DLL" becomes
// libNAME.so (lower case); on Windows a bare name stays as it is and a path becomes whole
// (backslashes, with the long-path prefix beyond MAX_PATH).
std::string SystemModuleName(const std::string& nameOrPath);
// Loads SystemModuleName(nameOrPath): a bare name through the loader's own search, a
// name with a folder as a path. On failure: nullptr, and the error code and text (which
// names the file asked for) are left for LastLoadError.
TModuleHandle LoadModule(const std::string& nameOrPath);
void* GetModuleProc(TModuleHandle m, const char* name);
void FreeModule(TModuleHandle m);
// True when the process has SystemModuleName(nameOrPath) loaded; loads nothing.
bool ModuleIsLoaded(const std::string& nameOrPath);
// The code and text of the last failed LoadModule on this thread.
int LastLoadErrorCode();
std::string LastLoadErrorText();
// Full path of the module (executable or shared library) that holds the address.
std::string ModuleFileNameOf(const void* addressInModule);

// ---- Named resources (embedded at build time) ------------------------------------
struct TResource {
  const char* Data;
  size_t Size;
};
// Looks up a resource by name without regard to case; {nullptr, 0} when there is none.
TResource FindNamedResource(const std::string& name);

// ---- Memory blocks (the system's global memory handles) --------------------------
using TMemHandle = uint32_t;  // 0 is no block
TMemHandle MemBlockAlloc(size_t size);
void* MemBlockLock(TMemHandle h);   // nullptr for an unknown handle
size_t MemBlockSize(TMemHandle h);  // 0 for an unknown handle
bool MemBlockFree(TMemHandle h);    // false for an unknown handle

}  // namespace platform
}  // namespace zqn
