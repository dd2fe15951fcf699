// glibc's thresholds adopted as a program that has freed a large mapped block has them: a block of
// up to 32 MiB then comes from the heap, and the heap keeps it once freed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/memory_release.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>

namespace vok {
namespace {

TEST(MemoryRelease, LargeBlocksComeFromTheHeapOnceThresholdsAreAdopted) {
    adopt_large_block_thresholds();
    adopt_large_block_thresholds(); // once is enough; again changes nothing
    const size_t mapped = mallinfo2().hblks;
    void* block = std::malloc(size_t{24} << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped);
    std::free(block);
}

} // namespace
} // namespace vok
#endif
