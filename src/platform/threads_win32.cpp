// The per-thread component library on Windows: the sender thread joins COM's
// multi-threaded apartment. It has no message loop, and the host's interfaces reach it as
// plain interface tables, never marshalled, so the apartment that needs no loop is the one.
//
// The threads themselves (nativethread.h) are the system's, each with its own reference to
// the library's module.
#include "platform/threads.h"

#include <system_error>

#include "platform/nativethread.h"
#include "platform/win32.h"

#include <objbase.h>

namespace zqn {
namespace platform {

namespace {
// Set when this thread's initialisation succeeded, so that only a successful one is undone.
thread_local bool tComInitialised = false;
}  // namespace

void InitThreadComponentModel() {
  if (tComInitialised) return;
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  tComInitialised = SUCCEEDED(hr);
}

void DoneThreadComponentModel() {
  if (!tComInitialised) return;
  tComInitialised = false;
  ::CoUninitialize();
}

namespace {

struct TStart {
  std::function<void()> Run;
  HMODULE Module;
};

DWORD WINAPI ThreadEntry(void* p) {
  HMODULE module;
  {
    std::unique_ptr<TStart> start(static_cast<TStart*>(p));
    module = start->Module;
    start->Run();
  }
  // The last instruction of this thread in the module: the reference goes with the thread.
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

struct TNativeThread::TImpl {
  HANDLE Handle = nullptr;
  DWORD Id = 0;
};

TNativeThread::TNativeThread() : impl_(new TImpl) {}

TNativeThread::~TNativeThread() {
  if (impl_->Handle) ::CloseHandle(impl_->Handle);
}

void TNativeThread::Start(std::function<void()> run) {
  HMODULE module = nullptr;
  // Taken here, before the thread runs, so that no unload can come between.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadEntry), &module))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "The library could not hold its own module for a new thread");
  std::unique_ptr<TStart> start(new TStart{std::move(run), module});
  DWORD id = 0;
  HANDLE h = ::CreateThread(nullptr, 0, ThreadEntry, start.get(), 0, &id);
  if (!h) {
    const DWORD e = ::GetLastError();
    ::FreeLibrary(module);
    throw std::system_error(static_cast<int>(e), std::system_category(),
                            "The system made no thread for the library; close other programs or give the till's "
                            "process more memory");
  }
  start.release();
  impl_->Handle = h;
  impl_->Id = id;
}

bool TNativeThread::Joinable() const { return impl_->Handle != nullptr; }

void TNativeThread::Join() {
  ::WaitForSingleObject(impl_->Handle, INFINITE);
  ::CloseHandle(impl_->Handle);
  impl_->Handle = nullptr;
}

void TNativeThread::Detach() {
  ::CloseHandle(impl_->Handle);
  impl_->Handle = nullptr;
}

bool TNativeThread::IsCurrent() const { return impl_->Id != 0 && impl_->Id == ::GetCurrentThreadId(); }

}  // namespace platform
}  // namespace zqn
