// Handing freed memory back to the system.
//
// glibc's malloc keeps what a program frees for its next requests: the many small blocks of a
// large model (expression nodes, strings, records), freed together, leave hundreds of megabytes
// resident, in the calling thread's arena and in the arenas of the workers that built them, until
// malloc_trim walks the free lists and returns the pages. That walk is worth its cost only after a
// large release, so the few places that free that much at once (a large graph dropped, a large
// parse that fails or is interrupted) decide for themselves whether to ask.
#pragma once

#include <cstddef>

namespace vok {

// Below this much freed at once, returning pages is not worth a walk over malloc's free lists.
inline constexpr size_t kWorthReleasingBytes = size_t{64} << 20;

// Asks malloc to return the free pages of every arena to the system; nothing where the C library
// has no such request.
void release_free_memory() noexcept;

// The same in two halves, for a release that a thread of the caller's carries out: counted when
// the caller asks for it, so that the count tells what a call asked for by the time it returned,
// and the walk itself done on that thread.
void count_free_memory_release() noexcept;
void trim_free_memory() noexcept;

// glibc maps a block of 128 KiB or more apart from its heap and unmaps it when it is freed; once
// the program frees such a block of up to 32 MiB, it raises that bound to the block's size and
// keeps twice as much free at its heap's top, so that a program working with large blocks does
// not fault their pages in afresh at every use. The module keeps its largest rooms rather than
// freeing them (kept_text_rooms.h), so glibc may never see such a free, and would then hand the
// heap's top back to the system after each call that reads a large document and fault it in
// again at the next one. The first time the module works with a large block, this frees one of
// just under 32 MiB, untouched, as such a program would: glibc then keeps blocks as it does in a
// program that has done so. Nothing where the C library is another, or the program has set
// malloc's thresholds itself (glibc then no longer moves them).
void adopt_large_block_thresholds() noexcept;

// How many releases have been asked for in this process (for tests).
size_t free_memory_releases() noexcept;

} // namespace vok
