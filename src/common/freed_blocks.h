// Merging the small blocks that freeing a large value leaves, while it frees them.
//
// glibc's malloc keeps a freed small block in a "fast bin", unmerged with its free neighbours,
// and merges the blocks of the fast bins only when a later request needs a larger block. After
// millions of small blocks are freed (the keys and texts of a large value), that merge, the
// larger part of the cost of freeing them (over a second for two million keys freed in random
// order), is made in one step by the next request for a large block, wherever it comes: inside
// the next conversion, between two of its polls, where Ctrl-C then waits for it. Code that frees
// many blocks counts them with a FreedBlocks, which has them merged every kBlocksPerMerge once it
// has counted many, a few milliseconds' work, done while the blocks freed last are still in the
// cache.
#pragma once

#include <cstddef>

namespace vok {

// Merges the free small blocks of the main arena, where the blocks of the program's main thread
// come from (the caller's, for a module of the interpreter's). Blocks of the arena of another
// thread are left for glibc to merge; with another C library, nothing is done.
void merge_freed_blocks() noexcept;

class FreedBlocks {
public:
    static constexpr std::size_t kBlocksPerMerge = 4096;
    // Fewer blocks than this are left to glibc, whose merge of them later is a few milliseconds at
    // most: merged here, the blocks of a value of tens of thousands of keys would be gone from the
    // fast bins where the next value's keys, as many and of the same sizes, find them at once.
    static constexpr std::size_t kBlocksBeforeMerging = std::size_t{1} << 17;

    // Merges once `first_merge` blocks are freed, then every kBlocksPerMerge. A value being replaced
    // (destroy_elements, destroy_entries) merges from the start: the next value, made at once,
    // finds their room merged rather than in pieces.
    explicit FreedBlocks(std::size_t first_merge = kBlocksBeforeMerging) noexcept
        : next_merge_(first_merge) {}

    void add(std::size_t blocks = 1) noexcept {
        count_ += blocks;
        if (count_ >= next_merge_) [[unlikely]] {
            next_merge_ = count_ + kBlocksPerMerge;
            merge_freed_blocks();
        }
    }

private:
    std::size_t count_ = 0;
    std::size_t next_merge_;
};

} // namespace vok
