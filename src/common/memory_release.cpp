// malloc_trim behind release_free_memory; see memory_release.h.
#include "common/memory_release.h"

#include <atomic>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vok {

namespace {

// Counts every release asked for, whether or not the trim runs on this thread. Only the total is
// read, so relaxed order is enough.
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
    // A pad of zero asks glibc to keep no spare free space at the top of the heap.
    malloc_trim(0);
#endif
}

size_t free_memory_releases() noexcept {
    return releases.load(std::memory_order_relaxed);
}

} // namespace vok
