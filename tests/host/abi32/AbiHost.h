// A minimal host callback and XML executor whose AllocateString, StringLength and
// CallQX5XMLRPCString are entered the way the 32-bit host's are: assembly thunks take the
// arguments from EAX, EDX, ECX and, left to right, from the stack, and remove the stack
// arguments on return. Any other slot the plug-in calls stops the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace abi32 {

struct TAbiHost;

struct TAbiExecutor {
  const void* const* vtbl;
  TAbiHost* host;
};

struct TAbiHost {
  TAbiHost();
  TAbiHost(const TAbiHost&) = delete;
  TAbiHost& operator=(const TAbiHost&) = delete;

  const void* const* vtbl;  // first: the table the plug-in calls
  TAbiExecutor executor;
  int32_t refs = 0;
  std::string answer;                 // what the executor answers
  std::vector<std::string> calls;     // each call as "Operation args"
  std::vector<std::string> requests;  // the request bytes the executor was given
  std::map<const void*, size_t> strings;  // the live host strings and their lengths

  void* MakeString(const std::string& bytes);
  void FreeString(void*& str);
  std::string Value(const void* str) const;
};

}  // namespace abi32
