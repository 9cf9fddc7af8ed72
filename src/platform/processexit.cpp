// The file of the end of the process (see processexit.h): what every system shares.
#include "platform/processexit.h"

#include <utility>

namespace zqn {
namespace platform {

TEndOfProcessFile::~TEndOfProcessFile() { LetGo(); }

TEndOfProcessFile& TEndOfProcessFile::operator=(TEndOfProcessFile&& other) noexcept {
  if (this != &other) {
    LetGo();
    name_ = std::move(other.name_);
    held_.store(other.held_.exchange(nullptr));
  }
  return *this;
}

}  // namespace platform
}  // namespace zqn
