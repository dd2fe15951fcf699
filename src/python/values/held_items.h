// HeldItems: the references a conversion reads containers through, each container copied as it
// was at one moment.
//
// Promise: what a list, tuple, dict or other container converts to is that container as it was at
// one moment, whatever Python code run while it is converted does to it (a finalizer, a collector
// callback, an element's own __index__ or __iter__, a signal handler at a poll), and nothing a
// conversion reads can be freed under it.
//
// How: before any of its elements is converted, the references a container holds (a dict's keys
// and values, alternately) are copied into a HeldItems of the conversion's own, each taken anew.
// The copy is C++ memory: no Python code can reach it, not even through gc.get_objects(). A
// container of up to kPiece references is copied in one step, in which nothing can run. A larger
// one is copied a piece at a time with a cancellation poll between pieces, where a signal handler
// may change it; the copy is then compared with the container as it is, with nothing able to run
// in between: the same number of references, the same ones in the same order. A copy that
// disagrees is let go of and made again; after kTries copies, the next is made in one step. The
// references held keep their objects alive, so no object of the copy can be freed, and another
// made at its address, between the copy and the comparison.
//
// Invariant for code that touches it: the copy and the comparison run no Python code but the
// polls (Py_INCREF, PyDict_Next and the reads of a list's array run none). A reference is given
// up only by take() or by the destructor, which may run finalizers; they cannot reach the copy.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>

#include "python/binding/error.h"

namespace vok::python {

class HeldItems {
public:
    HeldItems() = default;
    HeldItems(const HeldItems&) = delete;
    HeldItems& operator=(const HeldItems&) = delete;
    // Lets go of the references not taken, the last first.
    ~HeldItems();

    std::size_t size() const noexcept { return size_; }

    // The reference in slot `at`, handed to the caller, which owns it from here; the slot is empty
    // after.
    PyObject* take(std::size_t at) noexcept {
        PyObject* taken = items_[at];
        items_[at] = nullptr;
        return taken;
    }

    // Copies the elements of a list or tuple (or a subclass's) as it was at one moment. Empty
    // before.
    PyResult<void> copy_sequence(PyObject* sequence);

    // Copies the keys and values of a dict (or a subclass's), alternately, as it was at one
    // moment, in its iteration order. Empty before.
    PyResult<void> copy_dict(PyObject* dict);

    // A container of more references than this is copied in pieces, with a poll between them: two
    // megabytes of copy, a few milliseconds where each reference is a cache miss.
    static constexpr std::size_t kPiece = std::size_t{1} << 18;
    // How many times a large container is copied in pieces before it is copied in one step.
    static constexpr int kTries = 3;

private:
    // A record's keys and values, a short row: most containers need no room of their own.
    static constexpr std::size_t kInline = 16;

    void reserve(std::size_t capacity);
    void push(PyObject* item) {
        if (size_ == capacity_) [[unlikely]]
            reserve(2 * capacity_);
        items_[size_++] = Py_NewRef(item);
    }
    // Lets go of every reference not taken; empty after.
    void clear() noexcept;
    bool same_entries(PyObject* dict) const;

    PyObject* inline_[kInline];
    PyObject** items_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
    std::unique_ptr<PyObject*[]> heap_;
};

} // namespace vok::python
