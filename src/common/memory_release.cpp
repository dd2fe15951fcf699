// malloc_trim behind release_free_memory, and the merge of freed blocks; see memory_release.h
// and freed_blocks.h.
#include "common/memory_release.h"

#include <atomic>
#include <cstdlib>

#include "common/freed_blocks.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vok {

namespace {

std::atomic<size_t> releases{0};

} // namespace

void release_free_memory() noexcept {
    count_free_memory_release();
    trim_free_memory();
}

void count_free_memory_release() noexcept {
    releases.fetch_add(1, std::memory_order_relaxed);
}

void trim_free_memory() noexcept {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void merge_freed_blocks() noexcept {
#ifdef __GLIBC__
    // mallopt merges the main arena's fast bins before it looks at its parameter, which must not
    // change anything: M_KEEP is one that glibc's malloc accepts and ignores.
    mallopt(M_KEEP, 0);
#endif
}

void adopt_large_block_thresholds() noexcept {
#ifdef __GLIBC__
    static std::atomic<bool> adopted{false};
    if (adopted.load(std::memory_order_relaxed) || adopted.exchange(true)) return;
    // glibc's bound moves only for a mapped block of at most 32 MiB, header included.
    constexpr size_t kBlock = (size_t{32} << 20) - (size_t{64} << 10);
    void* block = malloc(kBlock);
    // Hidden from the optimiser, which would otherwise drop a block freed unused.
    asm volatile("" : : "r"(block) : "memory");
    free(block);
#endif
}

size_t free_memory_releases() noexcept {
    return releases.load(std::memory_order_relaxed);
}

} // namespace vok
