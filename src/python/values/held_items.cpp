// Containers copied as they were at one moment; see held_items.h.
#include "python/values/held_items.h"

#include <algorithm>
#include <cstring>

#include "common/cancellation.h"

namespace vok::python {

namespace {

// Reads the item array of a list, or otherwise of a tuple, in place; a list's array can move when
// it is resized, so it is fetched again after every poll rather than kept.
PyObject* const* array_of(PyObject* sequence) {
    return PyList_Check(sequence) ? reinterpret_cast<PyListObject*>(sequence)->ob_item
                                  : reinterpret_cast<PyTupleObject*>(sequence)->ob_item;
}

} // namespace

HeldItems::~HeldItems() {
    clear();
}

void HeldItems::clear() noexcept {
    while (size_ > 0)
        Py_XDECREF(items_[--size_]);
}

// Never shrinks: growing copies the pointers already held into a new heap array, and their
// references move with them, none taken or dropped.
void HeldItems::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<PyObject*[]> larger(new PyObject*[capacity]);
    std::memcpy(larger.get(), items_, size_ * sizeof(PyObject*));
    heap_ = std::move(larger);
    items_ = heap_.get();
    capacity_ = capacity;
}

// Takes a reference to each item, kPiece at a time with a poll between pieces. A try is dropped
// and made again when a poll finds the length changed, or when the held pointers differ from the
// sequence's at the end. After kTries tries, the copy is made with no poll.
PyResult<void> HeldItems::copy_sequence(PyObject* sequence) {
    for (int tries = 1;; ++tries) {
        const auto size = std::size_t(Py_SIZE(sequence));
        reserve(size);
        // A sequence of at most kPiece items is copied without polling, so nothing can change it
        // and it needs no comparison.
        const bool in_one_step = size <= kPiece || tries > kTries;
        bool polled = false;
        while (size_ < size) {
            if (size_ > 0) {
                poll_cancellation_now();
                polled = true;
                // A handler may have shortened or grown a list, and moved its array.
                if (std::size_t(Py_SIZE(sequence)) != size) break;
            }
            const std::size_t end = in_one_step ? size : std::min(size, size_ + kPiece);
            PyObject* const* const from = array_of(sequence);
            for (std::size_t at = size_; at < end; ++at)
                items_[at] = Py_NewRef(from[at]);
            size_ = end;
        }
        // Nothing has run since the last poll, which found the length unchanged.
        if (size_ == size &&
            (!polled || std::memcmp(items_, array_of(sequence), size * sizeof(PyObject*)) == 0))
            return Ok();
        clear();
    }
}

// Compares key and value identities, pair by pair in iteration order, so a dict whose entries were
// replaced or reordered counts as changed.
bool HeldItems::same_entries(PyObject* dict) const {
    if (size_ != 2 * std::size_t(PyDict_GET_SIZE(dict))) return false;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (std::size_t at = 0; PyDict_Next(dict, &position, &key, &value); at += 2) {
        if (items_[at] != key || items_[at + 1] != value) return false;
    }
    return true;
}

// Holds keys and values alternately, key first, and polls when the held count reaches a multiple
// of kPiece.
PyResult<void> HeldItems::copy_dict(PyObject* dict) {
    for (int tries = 1;; ++tries) {
        const auto entries = std::size_t(PyDict_GET_SIZE(dict));
        reserve(2 * entries);
        const bool in_one_step = 2 * entries <= kPiece || tries > kTries;
        bool polled = false;
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        for (;;) {
            if (!in_one_step && size_ > 0 && size_ % kPiece == 0) {
                poll_cancellation_now();
                polled = true;
            }
            // Bounded by the dict's table as it is now, whatever a handler did to it.
            if (!PyDict_Next(dict, &position, &key, &value)) break;
            push(key);
            push(value);
        }
        // When no poll ran, nothing could have changed the dict; otherwise a differing copy is
        // released and the walk retried.
        if (!polled || same_entries(dict)) return Ok();
        clear();
    }
}

} // namespace vok::python
