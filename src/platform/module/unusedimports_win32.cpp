// System functions that the thread library linked into the module (winpthreads) imports
// for calls the module never makes: asynchronous cancellation (pthread_cancel suspends the
// thread and rewrites its context), pthread_set_num_processors_np (the process's
// affinity) and clock_settime (the system's clock). Each of these sits in one object file
// with what the module does use, so the linker cannot leave it out; the module's link
// routes the imports here instead (module/CMakeLists.txt), so that the DLL does not import
// what no plug-in has reason to call. Should anything call them, they refuse.
#include "platform/win32.h"

namespace {

DWORD WINAPI RefuseSuspendThread(HANDLE) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return static_cast<DWORD>(-1);
}

BOOL WINAPI RefuseGetThreadContext(HANDLE, CONTEXT*) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL WINAPI RefuseSetThreadContext(HANDLE, const CONTEXT*) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL WINAPI RefuseSetProcessAffinityMask(HANDLE, DWORD_PTR) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL WINAPI RefuseSetSystemTime(const SYSTEMTIME*) {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

// What the thread library's calls find in place of the system's imports.
extern "C" {
extern __attribute__((used)) DWORD(WINAPI* const zqnSuspendThreadImport)(HANDLE) __asm__(
    "___wrap__imp__SuspendThread@4") = RefuseSuspendThread;
extern __attribute__((used)) BOOL(WINAPI* const zqnGetThreadContextImport)(HANDLE, CONTEXT*) __asm__(
    "___wrap__imp__GetThreadContext@8") = RefuseGetThreadContext;
extern __attribute__((used)) BOOL(WINAPI* const zqnSetThreadContextImport)(HANDLE, const CONTEXT*) __asm__(
    "___wrap__imp__SetThreadContext@8") = RefuseSetThreadContext;
extern __attribute__((used)) BOOL(WINAPI* const zqnSetProcessAffinityMaskImport)(HANDLE, DWORD_PTR) __asm__(
    "___wrap__imp__SetProcessAffinityMask@8") = RefuseSetProcessAffinityMask;
extern __attribute__((used)) BOOL(WINAPI* const zqnSetSystemTimeImport)(const SYSTEMTIME*) __asm__(
    "___wrap__imp__SetSystemTime@4") = RefuseSetSystemTime;
}
