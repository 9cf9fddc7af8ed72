#include "host/SelfName.h"

#include "platform/selfmodule.h"

namespace zqn {

namespace {
// An address inside this module.
void SelfAnchor() {}
constexpr size_t MaxModulePath = 255;
}  // namespace

platform::TModuleHandle GetModuleSelfHandle() {
  return platform::ModuleHandleOf(reinterpret_cast<const void*>(&SelfAnchor));
}

std::string GetModuleSelfFullPathName() {
  return platform::ModuleFileNameOf(reinterpret_cast<const void*>(&SelfAnchor));
}

AnsiString GetModuleSelfPathName() {
  AnsiString path = platform::Utf8ToAnsi(GetModuleSelfFullPathName());
  if (path.size() > MaxModulePath) path.resize(MaxModulePath);
  return path;
}

AnsiString StripFolder(const AnsiString& path) {
  // The host's own separator is the backslash; POSIX folders end in '/'.
  size_t p = path.find_last_of("\\/");
  return p == AnsiString::npos ? path : path.substr(p + 1);
}

AnsiString GetModuleSelfName() { return StripFolder(GetModuleSelfPathName()); }

}  // namespace zqn
