// The key strs of one value read back, shared across the whole value.
//
// Promise: as json.loads does, a value read back holds one str per distinct key text, for the
// first kMostKeys distinct texts of the value: the records of a list hold the same few key strs,
// which costs the memory of a few keys rather than of a key per record. A value with more distinct
// keys (a wide index by id) gets a str of its own for each key beyond those, so that its memo
// stays a table that fits the cache rather than growing as large as the value; once the memo is
// full, the keys of an object beyond its first kHinted are made without looking them up.
//
// Records repeat their keys in one order, so the key at each position of the object before is
// tried first, by a comparison alone; a key found otherwise is hashed whole, whatever its length
// (a hash of part of a key would put every key that shares that part in one chain).
//
// Invariant: the memo holds a reference to each str it maps, so that Python code run meanwhile (a
// finalizer, a signal handler) cannot free one under it, and maps texts that outlive it (the
// converted value's own keys). key() runs no Python code but the making of a str.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vok::python {

class KeyMemo {
public:
    // `make` makes the str of a key text the memo has not seen: a new reference, or null with the
    // exception set.
    using Make = PyObject* (*)(std::string_view text);

    explicit KeyMemo(Make make) noexcept : make_(make) {}
    KeyMemo(const KeyMemo&) = delete;
    KeyMemo& operator=(const KeyMemo&) = delete;
    ~KeyMemo() {
        for (std::size_t at = 0; at < capacity_; ++at)
            Py_XDECREF(slots_[at].str);
    }

    // A new reference to the str of the key `text`, the `position`th of its object, or null with
    // the exception set.
    PyObject* key(std::string_view text, std::size_t position) {
        std::uint32_t* const hint = position < kHinted ? &hints_[position] : nullptr;
        // A full memo takes no more keys: beyond the positions records repeat, a wide object's
        // keys are made without a lookup that would find none.
        if (hint == nullptr && held_ == kMostKeys) return make_(text);
        if (hint != nullptr && *hint != 0) {
            const Slot& slot = slots_[*hint - 1];
            if (slot.size == text.size() && std::memcmp(slot.data, text.data(), text.size()) == 0)
                return Py_NewRef(slot.str);
        }
        const std::uint64_t hash = XXH3_64bits(text.data(), text.size());
        std::size_t at = 0;
        if (capacity_ > 0) {
            for (at = hash & (capacity_ - 1); slots_[at].str != nullptr;
                 at = (at + 1) & (capacity_ - 1)) {
                const Slot& slot = slots_[at];
                if (slot.hash == hash && slot.size == text.size() &&
                    std::memcmp(slot.data, text.data(), text.size()) == 0) {
                    if (hint != nullptr) *hint = std::uint32_t(at + 1);
                    return Py_NewRef(slot.str);
                }
            }
        }
        PyObject* made = make_(text);
        if (made == nullptr || held_ == kMostKeys) return made;
        if (2 * (held_ + 1) > capacity_) {
            // Without the memory for a larger table, keys the memo lacks are made afresh.
            if (!grow()) return made;
            at = hash & (capacity_ - 1);
            while (slots_[at].str != nullptr)
                at = (at + 1) & (capacity_ - 1);
        }
        slots_[at] = Slot{text.data(), text.size(), hash, Py_NewRef(made)};
        ++held_;
        if (hint != nullptr) *hint = std::uint32_t(at + 1);
        return made;
    }

    // Its table, of twice as many slots (64 KB), stays well below the size from which malloc maps
    // a block of its own, which would be fresh memory at every call.
    static constexpr std::size_t kMostKeys = 1024;

private:
    // Positions of an object whose slot of the object before is remembered.
    static constexpr std::size_t kHinted = 64;

    struct Slot {
        const char* data;
        std::size_t size;
        std::uint64_t hash;
        PyObject* str;
    };

    // Slots move, and the hints with them are forgotten.
    bool grow() {
        const std::size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
        std::unique_ptr<Slot[]> larger(new (std::nothrow) Slot[capacity]());
        if (!larger) return false;
        for (std::size_t from = 0; from < capacity_; ++from) {
            const Slot& slot = slots_[from];
            if (slot.str == nullptr) continue;
            std::size_t at = slot.hash & (capacity - 1);
            while (larger[at].str != nullptr)
                at = (at + 1) & (capacity - 1);
            larger[at] = slot;
        }
        slots_ = std::move(larger);
        capacity_ = capacity;
        std::memset(hints_, 0, sizeof hints_);
        return true;
    }

    Make make_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;
    std::size_t held_ = 0;
    // Per position of an object, the slot (+ 1; 0: none) of the key at that position last.
    std::uint32_t hints_[kHinted] = {};
};

} // namespace vok::python
