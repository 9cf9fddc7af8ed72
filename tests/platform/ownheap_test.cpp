// The module's own heap (Windows): the sizes whose arithmetic would wrap are refused, as
// the C runtime refuses them, instead of giving a block smaller than asked for.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Through a volatile, so that the compiler neither warns of nor folds the sizes.
size_t Size(size_t n) {
  volatile size_t v = n;
  return v;
}

TEST(OwnHeap, CallocRefusesACountTimesSizeThatWraps) {
  const struct {
    size_t count, size;
  } cases[] = {
      {SIZE_MAX / 2 + 1, 2},  // exactly 2^N: wraps to 0
      {0x10000, 0x10001},     // wraps to a small block on 32 bits
      {SIZE_MAX, SIZE_MAX},
      {SIZE_MAX, 1},  // no wrap, but no room for the block's mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " x " << c.size);
    errno = 0;
    void* p = std::calloc(Size(c.count), Size(c.size));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(errno, ENOMEM);
    std::free(p);
  }
}

TEST(OwnHeap, MallocAndReallocRefuseASizeWithNoRoomForTheMark) {
  errno = 0;
  EXPECT_EQ(std::malloc(Size(SIZE_MAX - 3)), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  char* p = static_cast<char*>(std::malloc(16));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "kept as it was", 15);
  errno = 0;
  void* moved = std::realloc(p, Size(SIZE_MAX - 3));
  EXPECT_EQ(moved, nullptr);
  EXPECT_EQ(errno, ENOMEM);
  if (moved) return;
  // The old block stays as it was (the compiler cannot know that realloc failed).
  char* kept = reinterpret_cast<char*>(Size(reinterpret_cast<uintptr_t>(p)));
  EXPECT_STREQ(kept, "kept as it was");
  std::free(kept);
}

TEST(OwnHeap, CallocGivesZeroedBlocksThatReallocKeeps) {
  for (int round = 0; round < 2; ++round) {
    // The heap hands out freed blocks again: the second round gets the first one's.
    unsigned char* p = static_cast<unsigned char*>(std::calloc(Size(1000), Size(4)));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    std::memset(p, 0xAB, 4000);
    p = static_cast<unsigned char*>(std::realloc(p, 8000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3999], 0xAB);
    std::free(p);
  }
}

}  // namespace
