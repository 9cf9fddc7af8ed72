// The foreign hold on Windows: a second handle of the file; see ForeignHold.h.
#include "common.lib/ForeignHold.h"

#include "platform/win32.h"

namespace zqn {
namespace testing_files {

TForeignHold::TForeignHold(TFaultFileSystem& fs, const std::string& path, bool sharedDeletion) : fs_(fs) {
  // Writing is shared in either case: without it the open would fail while another handle has the
  // file open for writing.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (sharedDeletion ? FILE_SHARE_DELETE : 0);
  HANDLE h = ::CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "cannot hold " << path;
  // A failed open returns INVALID_HANDLE_VALUE, not null; handle_ stays null then, the one value
  // Read and Release test for.
  if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

std::string TForeignHold::Read() {
  std::string out;
  if (!handle_) return out;
  // The previous Read left the handle's position where it stopped, so each call rewinds first.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ::SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN);
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(handle_, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  return out;
}

void TForeignHold::Release() {
  if (handle_) ::CloseHandle(handle_);
  // The destructor calls Release again; null keeps it from closing the handle twice.
  handle_ = nullptr;
}

}  // namespace testing_files
}  // namespace zqn
