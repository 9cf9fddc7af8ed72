// Self-identification of the library module: its handle, full path and file name.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zqn {

// The module that holds the library's own code (not the host's executable).
platform::TModuleHandle GetModuleSelfHandle();
// Its full file name, at most 255 bytes (a longer path is cut), in the system code page.
AnsiString GetModuleSelfPathName();
// The full file name, never cut and in UTF-8: what loading the library's own file again
// needs, since folders may lie deeper than 255 bytes and hold letters the code page lacks.
std::string GetModuleSelfFullPathName();
// The path without its folder: everything up to the last path separator removed.
AnsiString GetModuleSelfName();
// The rule of GetModuleSelfName on any path.
AnsiString StripFolder(const AnsiString& path);

}  // namespace zqn
