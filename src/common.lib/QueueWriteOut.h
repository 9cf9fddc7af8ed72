// The end of the process for the queued files: when the process ends with a log still
// alive, its writer thread is gone, perhaps in the middle of a flush, and what its ring
// holds would be lost. Each queued file with a writer thread registers its ring and its
// end-of-process file here; the step registered with platform::AtProcessEnd appends, past
// the writer, what every registered ring holds up to its last line end.
#pragma once

#include "common.lib/QueueRing.h"
#include "platform/processexit.h"

namespace zqn {

// A registration, for the life of the object: made by the queued file when its writer
// starts, given back before the writer stops. Both the ring and the file must outlive it.
class TQueueWriteOut {
 public:
  TQueueWriteOut(TQueueRing& ring, const platform::TEndOfProcessFile& file) noexcept;
  ~TQueueWriteOut();
  TQueueWriteOut(const TQueueWriteOut&) = delete;
  TQueueWriteOut& operator=(const TQueueWriteOut&) = delete;

  // Appends what every registered ring holds, up to the last line end queued (the part of
  // a line after it stays), to its file; the rings are left as they are, so that a writer
  // still running goes on from where it was. Allocates nothing; a ring's lock that a killed
  // thread holds is passed over. A ring beyond the table's room (64) is left out.
  static void WriteOutAll() noexcept;

 private:
  void WriteOut() const noexcept;

  TQueueRing& FRing;
  const platform::TEndOfProcessFile& FFile;
};

}  // namespace zqn
