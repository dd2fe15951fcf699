// Python values to generic JSON values; see json_conversion.h. The way back is in
// value_to_python.cpp.
//
// Nested values are walked from one frame (conversion_walk.h). Each open container builds its
// array or its members where its elements are converted: an element's slot is made first and the
// element is converted into it, a scalar at once, a container when it is finished.
//
// Every part of a container is held by a reference of our own while it is converted (the
// container or the private copy of its elements, the element being converted), because Python
// code run meanwhile (a finalizer, a collector callback, an element's own methods, a signal
// handler) may change or empty what it came from, and may find any object the collector tracks.
// So what a conversion reads is either immutable (a tuple), read afresh and checked unchanged (a
// dict, by its version tag), a list read where it stands while no Python code can run (WalkWindow),
// or a list of its own that the collector does not track, which no Python code can reach: what is
// stored is the value as it was at one moment. Whatever that code
// raises is the call's exception: only a conversion's own failure ("not a number") moves on to the
// next rule. The walk polls for cancellation between elements, so Ctrl-C stops a large value's
// conversion; what was converted so far is dropped on the way out and nothing has been stored.
#include "python/json_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cancellation.h"
#include "common/deep_recursion.h"
#include "common/dropping.h"
#include "python/binding/convert.h"
#include "python/binding/list_in_place.h"
#include "python/binding/long_texts.h"
#include "python/binding/messages.h"
#include "python/buffer_arrays.h"
#include "python/conversion_walk.h"

namespace vok::python {

namespace {

// The core copies and compares JSON values recursively, so a value handed to it must stay shallow
// enough for those walks even when a program raises the interpreter's recursion limit far beyond
// its default. Values nested deeper than this are refused like a recursion limit that was reached.
constexpr std::size_t kMaxValueDepth = 10'000;

PyResult<Ref> checked(PyObject* made) {
    if (made == nullptr) return Err(Error::fetch());
    return Ref::steal(made);
}

PyResult<std::string> type_qualname(PyObject* object) {
    Ref qualname = Ref::steal(with_callers_room([&] {
        return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
    }));
    if (!qualname) return Err(Error::fetch());
    VOK_ASSIGN(std::string_view text, text_from(qualname.get()));
    return std::string(text);
}

// The scalars are written straight into the slot their value takes, which is null until then.

PyResult<void> put_text(PyObject* text, json::Value& slot) {
    std::string& into = slot.emplace_string();
    // A long non-ASCII text is encoded here, in pieces with polls between them, and leaves no
    // UTF-8 copy attached to the caller's str.
    if (!PyUnicode_IS_READY(text) ||
        PyUnicode_GET_LENGTH(text) >= Py_ssize_t(kUncachedCharacters)) {
        VOK_ASSIGN(bool encoded, append_utf8_in_pieces(text, into));
        if (encoded) return Ok();
    }
    VOK_ASSIGN(std::string_view view, text_from(text));
    // A long ASCII str (whose characters are its UTF-8) is copied in pieces with polls between
    // them: one copy of hundreds of megabytes would keep Ctrl-C waiting, the more so where fresh
    // memory is slow to fault in. The str is immutable, so the view stays whole meanwhile.
    constexpr std::size_t kPiece = std::size_t{1} << 22;
    if (view.size() <= kPiece) {
        into.assign(view);
        return Ok();
    }
    into.reserve(view.size());
    for (std::size_t at = 0; at < view.size(); at += kPiece) {
        if (at > 0) poll_cancellation_now();
        into.append(view.substr(at, kPiece));
    }
    return Ok();
}

PyResult<json::Number> finite_float(double value) {
    if (!std::isfinite(value)) return Err(value_error(messages::kNonFiniteFloat));
    return json::Number::from_f64(value);
}

PyResult<void> put_float(double value, json::Value& slot) {
    VOK_ASSIGN(json::Number number, finite_float(value));
    slot.emplace_number(number);
    return Ok();
}

// The two sets of rules; see json_conversion.h.
enum class Rules { Attribute, Literal };

// How the elements of a container are reached.
enum class Container {
    Tuple,    // a tuple, read where it stands: nothing can change it
    List,     // a list, read through a private copy of its array (list_copy)
    Iterated, // any other sequence or set, read through the private list that iterating it makes
    Dict,     // a dict, read entry by entry where it stands (DictReading)
    Mapping,  // any other mapping, read through the private list of its items()
};

// What one Python value is: nothing, when it was converted whole (into the slot the caller gave),
// or the kind of container whose elements follow.
using Classified = std::optional<Container>;

// ---- The attribute rules ----

PyResult<Classified> attribute_value(PyObject* value, json::Value& slot) {
    // The exact built-in types first, as most values are: none of them runs Python code.
    PyTypeObject* const type = Py_TYPE(value);
    if (type == &PyUnicode_Type) {
        VOK_TRY(put_text(value, slot));
        return Classified();
    }
    if (type == &PyLong_Type || (type != &PyBool_Type && PyLong_Check(value))) {
        VOK_ASSIGN(json::Number number, attribute_integer(value));
        slot.emplace_number(number);
        return Classified();
    }
    if (PyFloat_Check(value)) {
        VOK_TRY(put_float(PyFloat_AS_DOUBLE(value), slot));
        return Classified();
    }
    if (value == Py_None) return Classified();
    if (type == &PyList_Type) return Classified(Container::List);
    if (type == &PyDict_Type) return Classified(Container::Dict);
    if (type == &PyBool_Type) {
        slot.emplace_bool(value == Py_True);
        return Classified();
    }
    if (PyUnicode_Check(value)) {
        VOK_TRY(put_text(value, slot));
        return Classified();
    }
    if (PyDict_Check(value)) return Classified(Container::Dict);
    // Checked before the sequence rule: a mapping has __getitem__ too, and read as a sequence it
    // would give its keys alone.
    if (PyType_HasFeature(type, Py_TPFLAGS_MAPPING)) return Classified(Container::Mapping);
    if (PyTuple_Check(value)) return Classified(Container::Tuple);
    // Read straight into their array (buffer_arrays.h). Their subclasses may iterate otherwise,
    // and go through list().
    if (type == &PyBytes_Type) {
        VOK_TRY(append_bytes(value, slot.emplace_array()));
        return Classified();
    }
    if (type == &PyRange_Type) {
        VOK_TRY(append_range(value, slot.emplace_array()));
        return Classified();
    }
    if (type == &PyByteArray_Type || type == &PyMemoryView_Type || is_exact_array_type(type)) {
        VOK_ASSIGN(bool read, append_buffer_items(value, slot));
        if (read) return Classified();
    }
    // A list's subclass is read as list() reads it, through its own iteration.
    if (PyAnySet_Check(value) || PySequence_Check(value)) return Classified(Container::Iterated);
    VOK_ASSIGN(std::string type_name, type_qualname(value));
    return Err(type_error(messages::unsupported_json_type(type_name)));
}

// ---- The literal rules ----

PyResult<Classified> refused_literal(PyObject* value) {
    Ref text = Ref::steal(with_callers_room([&] { return PyObject_Repr(value); }));
    std::string shown;
    if (text) {
        VOK_ASSIGN(std::string_view view, text_from(text.get()));
        shown = view;
    } else {
        // A repr that fails only leaves the value unnamed; an interrupt or exhausted memory ends
        // the call.
        if (!clear_ordinary_exception()) return Err(Error::fetch());
        VOK_ASSIGN(std::string type_name, type_qualname(value));
        shown = messages::unprintable(type_name);
    }
    return Err(value_error(messages::prefix::kPythonToJson, shown));
}

// Whether the exception just raised by a value's __index__ or __float__ says only that the value
// is no such number (TypeError, as CPython's own conversions raise); it is cleared then. Anything
// else (an interrupt, exhausted memory, an error of the method's own) stays set for the caller.
bool cleared_not_a_number() {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    return true;
}

// The number rules of a literal: anything with __index__ that fits i64, else anything float()
// takes. Empty when the value is no number, or an integer too large for a float: the rules after
// these decide then. The value's own __index__ and __float__ run at most once each.
PyResult<std::optional<json::Number>> literal_number(PyObject* value) {
    const auto no_number = [] { return std::optional<json::Number>(); };
    const auto as_number = [](double as_float) -> PyResult<std::optional<json::Number>> {
        VOK_ASSIGN(json::Number converted, finite_float(as_float));
        return std::optional(converted);
    };
    if (PyFloat_CheckExact(value)) return as_number(PyFloat_AS_DOUBLE(value));
    PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    // int's own float conversion (that of int subclasses too) calls no Python code.
    const bool own_float = number != nullptr && number->nb_float != nullptr &&
                           number->nb_float != PyLong_Type.tp_as_number->nb_float;
    if (number != nullptr && number->nb_index != nullptr) {
        Ref index = Ref::steal(with_callers_room([&] { return PyNumber_Index(value); }));
        if (index) {
            int overflow = 0;
            const long long integer = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
            if (overflow == 0) {
                if (integer == -1 && PyErr_Occurred()) return Err(Error::fetch());
                return std::optional(json::Number::from_i64(integer));
            }
            if (!own_float) {
                const double as_float = PyLong_AsDouble(index.get());
                if (as_float != -1.0 || !PyErr_Occurred()) return as_number(as_float);
                if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return Err(Error::fetch());
                PyErr_Clear();
                return no_number();
            }
        } else if (!cleared_not_a_number()) {
            return Err(Error::fetch());
        }
    }
    // float() would fall back on __index__, which has answered already.
    if (!own_float) return no_number();
    const double as_float = with_callers_room([&] { return PyFloat_AsDouble(value); });
    if (as_float != -1.0 || !PyErr_Occurred()) return as_number(as_float);
    if (!cleared_not_a_number()) return Err(Error::fetch());
    return no_number();
}

PyResult<Classified> literal_value(PyObject* value, json::Value& slot) {
    // An exact str, list, tuple or dict is neither a flag nor a number: the common cases go
    // straight to their rules, without asking the type whether it is numpy's.
    PyTypeObject* const type = Py_TYPE(value);
    if (type == &PyUnicode_Type) {
        VOK_TRY(put_text(value, slot));
        return Classified();
    }
    if (type == &PyList_Type) return Classified(Container::List);
    if (type == &PyTuple_Type) return Classified(Container::Tuple);
    if (type == &PyDict_Type) return Classified(Container::Dict);
    if (value == Py_None) return Classified();
    // An exact int of 64 bits, or an exact float, as the number rules below take it, without
    // their calls.
    if (type == &PyLong_Type) {
        int overflow = 0;
        const long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow == 0) {
            slot.emplace_number(json::Number::from_i64(integer));
            return Classified();
        }
    } else if (type == &PyFloat_Type) {
        VOK_ASSIGN(json::Number number, finite_float(PyFloat_AS_DOUBLE(value)));
        slot.emplace_number(number);
        return Classified();
    }
    VOK_ASSIGN(std::optional<bool> flag, flag_if_any(value));
    if (flag) {
        slot.emplace_bool(*flag);
        return Classified();
    }
    VOK_ASSIGN(std::optional<json::Number> number, literal_number(value));
    if (number) {
        slot.emplace_number(*number);
        return Classified();
    }
    if (PyUnicode_Check(value)) {
        VOK_TRY(put_text(value, slot));
        return Classified();
    }
    // A list's subclass is read by its array, as an exact list is: the literal rules never
    // iterate.
    if (PyList_Check(value)) return Classified(Container::List);
    if (PyTuple_Check(value)) return Classified(Container::Tuple);
    if (PyDict_Check(value)) return Classified(Container::Dict);
    return refused_literal(value);
}

template <Rules R> PyResult<Classified> classify(PyObject* value, json::Value& slot) {
    if constexpr (R == Rules::Attribute) {
        return attribute_value(value, slot);
    } else {
        return literal_value(value, slot);
    }
}

template <Rules R> PyResult<void> read_key(PyObject* key, std::string& into) {
    if constexpr (R == Rules::Attribute) {
        if (!PyUnicode_Check(key)) {
            // Naming its type may run Python code that drops the container the key came from.
            const Ref held = Ref::borrow(key);
            VOK_ASSIGN(std::string type_name, type_qualname(key));
            return Err(type_error(messages::json_key_not_text(type_name)));
        }
    }
    VOK_ASSIGN(std::string_view text, text_from(key));
    into.assign(text);
    return Ok();
}

// ---- The walk ----

// A value being converted that the conversion leaves behind (stopped, or failed) is handed to
// drop_elsewhere when it holds enough to be worth a thread of its own; a smaller one is dropped in
// place. Declared after the value, so that it acts before the value's destructor; a conversion
// that succeeds has moved the value out.
class HandOffLeftBehind {
public:
    explicit HandOffLeftBehind(json::Value& value) noexcept : value_(value) {}
    ~HandOffLeftBehind() {
        if (!value_.is_array() && !value_.is_object()) return;
        try {
            if (json::count_values(value_, kWorthAThread) < kWorthAThread) return;
        } catch (...) {
            return;
        }
        drop_elsewhere(std::move(value_));
    }
    HandOffLeftBehind(const HandOffLeftBehind&) = delete;
    HandOffLeftBehind& operator=(const HandOffLeftBehind&) = delete;

private:
    json::Value& value_;
};

// How an open container holds its elements.
enum class Layout : std::uint8_t {
    Elements, // a tuple, or a private list, of the elements
    Dict,     // a dict, read where it stands (DictReading)
    Pairs,    // a private list of a mapping's (key, value) items
};

Layout layout_of(Container container) {
    switch (container) {
    case Container::Tuple:
    case Container::List:
    case Container::Iterated:
        return Layout::Elements;
    case Container::Dict:
        return Layout::Dict;
    case Container::Mapping:
        break;
    }
    return Layout::Pairs;
}

// What a conversion reads through a list of its own (a list's copy, what iterating a sequence or
// a mapping's items() made) is a private list: only the conversion holds it, and the collector does
// not track it, so that Python code run meanwhile (a finalizer, a gc callback, a signal handler)
// cannot reach it even through gc.get_objects() or gc.get_referrers(), which see tracked objects
// only. It stays what it was made while it is read, and the conversion may let go of the slots it
// has converted (nulls in their place, which the list's dealloc skips). The elements it holds stay
// tracked: a collection counts them as reachable through the reference the list holds.
void keep_private(PyObject* list) noexcept {
    if (PyObject_GC_IsTracked(list)) PyObject_GC_UnTrack(list);
}

// A new private list of `size` slots, to be filled in place (ListInPlace). Making it may run the
// collector, and with it Python code, before the list exists; nothing runs once it does.
PyResult<Ref> new_private_list(Py_ssize_t size) {
    VOK_ASSIGN(Ref list, checked(PyList_New(size)));
    keep_private(list.get());
    return list;
}

// A list is copied in pieces with a poll between them, so that a list of millions of elements
// does not keep Ctrl-C waiting, nor write more fresh memory than a piece's share of the copy's
// array between two polls. A poll may run Python code (a signal handler) that changes the list:
// the copy is checked against it once it is whole and, when it no longer agrees, made again, so
// that it is the list as it was at one moment, as list() would make it. A copy is made again at
// most kCopyTries times, after which it is made in one step, with nothing able to run in between:
// a handler that changes the list at every poll cannot keep the copy going for ever, and one that
// only returns (a profiler's) costs the check, not a second copy. A dict whose conversion keeps
// changing it is read from a copy after as many tries (DictReading).
constexpr Py_ssize_t kCopyPiece = Py_ssize_t{1} << 18;
constexpr int kCopyTries = 3;

// How many converted elements of a private list are let go of at once (release_converted).
constexpr Py_ssize_t kReleasedAtOnce = 4096;

// A private copy of a list's array, as list() makes it: the list as it was at one moment, however
// Python code run meanwhile changes it. A list has no version tag: the copy is compared with it,
// item by item by identity, once whole (a read of both arrays, little beside the copy's
// references).
PyResult<Ref> list_copy(PyObject* list) {
    for (int tries = 1;; ++tries) {
        const Py_ssize_t size = PyList_GET_SIZE(list);
        VOK_ASSIGN(Ref copy, new_private_list(size));
        // Making the copy may have run the collector, and with it code that emptied, shortened or
        // refilled the list (and freed the items it held).
        if (PyList_GET_SIZE(list) != size) continue;
        const bool in_one_step = size <= kCopyPiece || tries > kCopyTries;
        PyObject** const to = reinterpret_cast<PyListObject*>(copy.get())->ob_item;
        bool polled = false;
        Py_ssize_t at = 0;
        ListInPlace filling(copy.get(), at, false);
        while (at < size) {
            if (at > 0) {
                poll_cancellation_now();
                polled = true;
                // The list may have been shortened or grown, and its array moved: read afresh.
                if (PyList_GET_SIZE(list) != size) break;
            }
            const Py_ssize_t end = in_one_step ? size : std::min(size, at + kCopyPiece);
            PyObject* const* const from = reinterpret_cast<PyListObject*>(list)->ob_item;
            for (; at < end; ++at)
                to[at] = Py_NewRef(from[at]);
        }
        if (at < size) continue;
        if (polled && std::memcmp(to, reinterpret_cast<PyListObject*>(list)->ob_item,
                                  std::size_t(size) * sizeof(PyObject*)) != 0)
            continue;
        filling.whole();
        return copy;
    }
}

// `made`, a list that a call into Python made for the conversion (list(), a mapping's items()),
// as a private list: itself when nothing else holds it, else a copy (items() may return a list
// its mapping keeps).
PyResult<Ref> private_list(Ref made) {
    if (!PyList_CheckExact(made.get())) return Err(panic_error("not a list"));
    if (Py_REFCNT(made.get()) == 1) {
        keep_private(made.get());
        return made;
    }
    return list_copy(made.get());
}

// A private list of the keys and values of `dict`, alternately, read with nothing able to run in
// between.
PyResult<Ref> dict_copy(PyObject* dict) {
    for (;;) {
        const Py_ssize_t size = PyDict_GET_SIZE(dict);
        VOK_ASSIGN(Ref copy, new_private_list(2 * size));
        // Making the list may have run the collector, and with it code that changed the dict.
        if (PyDict_GET_SIZE(dict) != size) continue;
        Py_ssize_t position = 0;
        Py_ssize_t at = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (at < 2 * size && PyDict_Next(dict, &position, &key, &value)) {
            PyList_SET_ITEM(copy.get(), at++, Py_NewRef(key));
            PyList_SET_ITEM(copy.get(), at++, Py_NewRef(value));
        }
        ListInPlace::cut(copy.get(), at);
        return copy;
    }
}

// Entries of a dict read at a time (DictReading): 16 KB of pointers, which stay in the cache and
// add little to what a large conversion holds at its peak.
constexpr Py_ssize_t kDictPiece = Py_ssize_t{1} << 10;

// A dict read where it stands, a piece of entries at a time: the pointers to the keys and values
// of a piece are read into an array of our own, and each entry is handed out from there. Nothing
// is held but the entry being converted, so a stop has one entry to let go of however large the
// dict; the pointers of the rest are the dict's own references, valid as long as the dict is
// unchanged. Python code that the conversion runs (a value's own methods, a finalizer, a signal
// handler at a poll) may change the dict. Its version tag, which every change moves on, is checked
// before each entry; when it has moved, the reading starts over from the first entry, and what the
// entries read so far converted to is dropped: what the dict converts to is the dict as it was at
// one moment. The reading starts over at most kCopyTries times; then the dict is copied whole into
// a private list, with nothing able to run in between, and read from there.
//
// The objects of a dict lie wherever they were made, rarely in its order, so most keys and values
// of a large dict are cache misses. Read from the piece, the keys and values a few entries ahead
// are asked for while an entry is converted, and their misses are waited for together rather than
// one by one.
class DictReading {
public:
    explicit DictReading(PyObject* dict) noexcept : dict_(Ref::borrow(dict)), version_(version()) {}
    DictReading(const DictReading&) = delete;
    DictReading& operator=(const DictReading&) = delete;

    // The next entry, its key and value borrowed from the dict or its copy (the caller holds what
    // it keeps before anything can run); false when there are no more. `restarted` says that the
    // entries read before were of another state of the dict: this one is its first again.
    PyResult<bool> next(PyObject*& key, PyObject*& value, bool& restarted) {
        restarted = false;
        if (!copy_) {
            if (version() != version_) {
                restarted = true;
                position_ = 0;
                read_ = at_ = 0;
                if (++starts_ > kCopyTries) {
                    VOK_ASSIGN(copy_, dict_copy(dict_.get()));
                } else {
                    version_ = version();
                }
            }
            if (!copy_) {
                if (at_ == read_ && !read_piece()) return false;
                if (at_ + kAhead < read_)
                    fetch(items_[2 * (at_ + kAhead)], items_[2 * (at_ + kAhead) + 1]);
                key = items_[2 * at_];
                value = items_[2 * at_ + 1];
                ++at_;
                return true;
            }
        }
        if (2 * position_ + 1 >= PyList_GET_SIZE(copy_.get())) return false;
        key = PyList_GET_ITEM(copy_.get(), 2 * position_);
        value = PyList_GET_ITEM(copy_.get(), 2 * position_ + 1);
        ++position_;
        return true;
    }

private:
    static constexpr Py_ssize_t kInlineEntries = 8;
    // How many entries ahead of the one handed out its key and value are asked for.
    static constexpr Py_ssize_t kAhead = 16;

    std::uint64_t version() const noexcept {
        return reinterpret_cast<PyDictObject*>(dict_.get())->ma_version_tag;
    }

    // Asks for the first cache lines of a key (a str of up to 140 characters whole) and its value.
    static void fetch(PyObject* key, PyObject* value) noexcept {
        const char* const text = reinterpret_cast<const char*>(key);
        __builtin_prefetch(text);
        __builtin_prefetch(text + 64);
        __builtin_prefetch(text + 128);
        __builtin_prefetch(value);
    }

    // Reads the pointers of the next piece of entries, and asks for the first ones; false when
    // the dict is read to its end. Nothing here runs Python code.
    bool read_piece() {
        PyObject* const dict = dict_.get();
        const Py_ssize_t count = std::min(PyDict_GET_SIZE(dict), kDictPiece);
        if (2 * count > capacity_) {
            heap_.reset(new PyObject*[std::size_t(2 * count)]);
            items_ = heap_.get();
            capacity_ = 2 * count;
        }
        read_ = at_ = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (read_ < count && PyDict_Next(dict, &position_, &key, &value)) {
            items_[2 * read_] = key;
            items_[2 * read_ + 1] = value;
            if (read_ < kAhead) fetch(key, value);
            ++read_;
        }
        return read_ > 0;
    }

    Ref dict_;
    Ref copy_;                // the private copy, once the reading has started over too often
    Py_ssize_t position_ = 0; // PyDict_Next's, or the entry of the copy to read next
    PyObject* inline_[2 * kInlineEntries];
    PyObject** items_ = inline_;        // the piece: keys and values, alternately
    std::unique_ptr<PyObject*[]> heap_; // the piece's room, for more than kInlineEntries
    Py_ssize_t capacity_ = 2 * kInlineEntries;
    Py_ssize_t read_ = 0; // entries in the piece
    Py_ssize_t at_ = 0;   // the piece's entry to hand out next
    std::uint64_t version_;
    int starts_ = 1;
};

// The tuple or private list that holds the elements (or items) of `value`.
PyResult<Ref> container_source(PyObject* value, Container container) {
    switch (container) {
    case Container::Tuple:
        return Ref::borrow(value);
    case Container::List:
        // A list's copy is what list() would make of it, without the iteration.
        return list_copy(value);
    case Container::Iterated: {
        VOK_ASSIGN(Ref made, with_callers_room([&] { return checked(PySequence_List(value)); }));
        return private_list(std::move(made));
    }
    case Container::Mapping: {
        VOK_ASSIGN(Ref made, with_callers_room([&] { return checked(PyMapping_Items(value)); }));
        return private_list(std::move(made));
    }
    case Container::Dict:
        break;
    }
    return Err(panic_error("a dict is read where it stands"));
}

// The converted values of the levels of a stopped walk, given up to be dropped elsewhere.
struct StoppedLevels {
    StoppedLevels() = default;
    StoppedLevels(StoppedLevels&&) noexcept = default;
    StoppedLevels& operator=(StoppedLevels&&) = delete;
    ~StoppedLevels() {
        for (json::Array& items : arrays)
            json::destroy_elements(items);
        for (std::vector<json::Object::Entry>& entries : members)
            json::destroy_entries(entries);
    }
    std::vector<json::Array> arrays;
    std::vector<std::vector<json::Object::Entry>> members;
};

// A container whose elements are being converted, with the array or members they have converted
// to so far, and the slot it goes into when it is finished: its parent's (which stays where it is
// while the container is open, as only the innermost container grows) or the walk's result.
class OpenContainer {
public:
    // A tuple, or a private list (`private_list`), of elements or of items.
    OpenContainer(Ref source, Layout layout, json::Value& into, bool private_list)
        : source_(std::move(source)), into_(&into), size_(Py_SIZE(source_.get())), layout_(layout),
          private_(private_list) {
        if (layout == Layout::Elements) {
            elements_.reserve(std::size_t(size_));
        } else {
            members_.reserve(std::size_t(size_));
        }
    }

    // A dict, read where it stands.
    OpenContainer(PyObject* dict, json::Value& into)
        : into_(&into), layout_(Layout::Dict), dict_(std::in_place, dict) {
        members_.reserve(std::size_t(PyDict_GET_SIZE(dict)));
    }

    // A list, read where it stands while nothing can run Python code (walk's window), then from a
    // private copy of the elements it has not handed out yet (pin).
    struct InPlace {};
    OpenContainer(PyObject* list, json::Value& into, InPlace)
        : source_(Ref::borrow(list)), into_(&into), size_(PyList_GET_SIZE(list)),
          layout_(Layout::Elements), in_place_(true) {
        elements_.reserve(std::size_t(size_));
    }

    bool in_place() const noexcept { return in_place_; }

    // Goes on from a private copy of the list's elements not handed out yet: the list is as it
    // was when it was opened, as nothing has run since that could change it. The copy's first
    // slots, the elements handed out, stay empty. Makes a list, which must not run the collector
    // (the caller has it held off): its finalizers could change the lists still read in place.
    PyResult<void> pin() {
        PyObject* const list = source_.get();
        VOK_ASSIGN(Ref copy, new_private_list(size_));
        PyObject* const* const from = reinterpret_cast<PyListObject*>(list)->ob_item;
        PyObject** const to = reinterpret_cast<PyListObject*>(copy.get())->ob_item;
        for (Py_ssize_t at = next_; at < size_; ++at)
            to[at] = Py_NewRef(from[at]);
        source_ = std::move(copy);
        private_ = true;
        in_place_ = false;
        released_ = next_;
        return Ok();
    }

    // The bytes the element read last takes in the container: its slot, or its member and the
    // member's key.
    std::size_t slot_bytes() const noexcept {
        if (layout_ == Layout::Elements) return sizeof(json::Value);
        return sizeof(json::Object::Entry) + members_.back().first.size();
    }

    // The next element, held, and the slot its value goes into; an empty Ref when there are no
    // more. For items, the key is read first (and refused, for a key that is not text). A tuple
    // or private list stays as it is while it is read; a dict is read afresh at each step.
    template <Rules R> PyResult<Ref> next_element() {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        switch (layout_) {
        case Layout::Elements:
            if (next_ >= size_) return Ref();
            if (private_ && next_ - released_ >= kReleasedAtOnce) release_converted();
            elements_.emplace_back();
            return Ref::borrow(items()[next_++]);
        case Layout::Dict: {
            bool restarted = false;
            VOK_ASSIGN(const bool more, dict_->next(key, value, restarted));
            if (restarted) json::drop_entries(members_);
            if (!more) return Ref();
            break;
        }
        case Layout::Pairs: {
            if (next_ >= size_) return Ref();
            PyObject* item = items()[next_++];
            if (!PyTuple_Check(item)) {
                // Naming its type may run Python code, which may drop the item's last reference
                // but this one.
                const Ref held = Ref::borrow(item);
                VOK_ASSIGN(std::string type_name, type_qualname(item));
                return Err(type_error(messages::json_item_not_pair(type_name)));
            }
            if (PyTuple_GET_SIZE(item) != 2) {
                return Err(type_error(
                    messages::json_item_not_pair_tuple(std::size_t(PyTuple_GET_SIZE(item)))));
            }
            key = PyTuple_GET_ITEM(item, 0);
            value = PyTuple_GET_ITEM(item, 1);
            break;
        }
        }
        // The key is copied before anything else can run; the value is held from here.
        Ref held = Ref::borrow(value);
        VOK_TRY(read_key<R>(key, members_.emplace_back().first));
        return held;
    }

    // Where the value of the element read last goes.
    json::Value& slot() {
        return layout_ == Layout::Elements ? elements_.back() : members_.back().second;
    }

    // Puts the container, made from what its elements converted to, into its slot.
    void finish() {
        if (layout_ == Layout::Elements) {
            into_->emplace_array() = std::move(elements_);
        } else {
            into_->emplace_object() = json::Object::from_entries(std::move(members_));
        }
    }

    // Lets go of the rest of a large private list, a few elements at a time with polls between
    // them, from its end: dropping millions of references is a stretch of its own. Nothing else
    // reads the list, which is cut as it goes so that it is whole at every step.
    void release_source(CancellationPoller poller) {
        constexpr Py_ssize_t kLargeCopy = 4096;
        if (!private_ || size_ - released_ <= kLargeCopy) return;
        auto* list = reinterpret_cast<PyListObject*>(source_.get());
        while (Py_SIZE(list) > released_) {
            const Py_ssize_t last = Py_SIZE(list) - 1;
            PyObject* item = list->ob_item[last];
            Py_SET_SIZE(list, last);
            Py_XDECREF(item);
            poller.poll();
        }
    }

    // How many values the elements converted so far hold, keys stored apart from their members
    // included, counted no further than `limit`.
    std::size_t weight(std::size_t limit) const {
        std::size_t count = 0;
        for (std::size_t at = 0; at < elements_.size() && count < limit; ++at)
            count += json::count_values(elements_[at], limit - count);
        if (count < limit) count += json::count_entry_values(members_, limit - count);
        return count;
    }

    // Hands the values every level converted to a thread of their own (common/dropping.h). The
    // lists the levels read stay, to be dropped here with the levels: Python objects are freed on
    // the calling thread, where their finalizers run as they would anywhere else in the program.
    static void hand_off(LevelStack<OpenContainer>& open) {
        StoppedLevels levels;
        levels.arrays.reserve(open.size());
        levels.members.reserve(open.size());
        for (std::size_t level = 0; level < open.size(); ++level) {
            OpenContainer& container = open.at(level);
            levels.arrays.push_back(std::move(container.elements_));
            levels.members.push_back(std::move(container.members_));
        }
        drop_elsewhere(std::move(levels));
    }

private:
    PyObject** items() const {
        PyObject* source = source_.get();
        return private_ || in_place_ ? reinterpret_cast<PyListObject*>(source)->ob_item
                                     : reinterpret_cast<PyTupleObject*>(source)->ob_item;
    }

    // Lets go of the private list's references to the elements converted so far, so that a stop
    // late in a long list has only the rest to let go of (a cache miss each), and the references
    // are let go of while their objects are still in the cache. Letting go of one may run Python
    // code (a finalizer), which cannot reach the list.
    void release_converted() {
        PyObject** const slots = items();
        for (; released_ < next_; ++released_)
            Py_XDECREF(std::exchange(slots[released_], nullptr));
    }

    // The tuple, private list or list read in place, held so that it outlives whatever Python
    // code runs meanwhile; empty for a dict.
    Ref source_;
    json::Value* into_;
    Py_ssize_t size_ = 0; // of the source, which stays as it is
    Layout layout_;
    bool private_ = false;
    bool in_place_ = false;
    Py_ssize_t next_ = 0;
    Py_ssize_t released_ = 0; // the private list's slots before this are let go of
    json::Array elements_;
    std::vector<json::Object::Entry> members_;
    std::optional<DictReading> dict_;
};

// The bytes a walk writes while its lists are read in place (WalkWindow): two thousand pages, half
// the fresh memory allowed between two polls, and some ten milliseconds of conversion.
constexpr std::size_t kWindowBytes = std::size_t{8} << 20;

// Lists are read where they stand, without the copy that makes what they hold unreachable from
// Python code, for as long as no Python code can run: in a window that opens at the walk's start,
// and again at the next list once the walk has polled since it closed, and that lasts while every
// element met is of a type whose conversion runs none (bytes_converted_without_python), for
// kWindowBytes of what they convert to at most, in which time no signal handler is asked to run
// (cancellation consultations are deferred). Most values are read whole in one window. Before
// anything that may run Python code (an element of another type, a container read through a list
// of its own, the window's end), every list still read in place goes on from a private copy of
// the elements it has not handed out, made while the collector is held off: each list, as it was
// opened, is then the list at one moment, whatever that code does.
class WalkWindow {
public:
    WalkWindow() { deferral_.emplace(); }

    bool open() const noexcept { return deferral_.has_value(); }

    // Opens the window again for the list about to be opened, once the walk has polled since the
    // window closed: a consultation deferred in it has been made, and the next falls due within
    // the next window's bytes at the latest.
    bool reopen() {
        if (!polled_) return false;
        deferral_.emplace();
        written_ = 0;
        return true;
    }

    // The walk has polled.
    void polled() noexcept { polled_ = true; }

    // Counts what an element converted to; true while the window stays open.
    bool count(std::size_t bytes) noexcept {
        written_ += bytes;
        return written_ < kWindowBytes;
    }

    // Pins every level read in place and closes the window: polls consult again from here.
    PyResult<void> close(LevelStack<OpenContainer>& open) {
        if (!deferral_) return Ok();
        const int collecting = PyGC_Disable();
        PyResult<void> pinned = Ok();
        for (std::size_t level = 0; level < open.size() && pinned.ok(); ++level) {
            if (open.at(level).in_place()) pinned = open.at(level).pin();
        }
        if (collecting) PyGC_Enable();
        deferral_.reset();
        polled_ = false;
        return pinned;
    }

private:
    std::optional<CancellationDeferral> deferral_;
    std::size_t written_ = 0;
    bool polled_ = false;
};

// The bytes an element converts to, about (its slot, or a member and its key, and a text's own
// room), when it is of an exact built-in type whose conversion runs no Python code under either
// rules; none for any other.
[[gnu::always_inline]] inline std::optional<std::size_t>
bytes_converted_without_python(PyObject* value, const OpenContainer& container) {
    PyTypeObject* const type = Py_TYPE(value);
    std::size_t bytes = container.slot_bytes();
    if (type == &PyUnicode_Type) return bytes + std::size_t(PyUnicode_GET_LENGTH(value));
    if (type == &PyLong_Type || type == &PyFloat_Type || type == &PyList_Type ||
        type == &PyDict_Type || type == &PyTuple_Type || type == &PyBool_Type ||
        value == Py_None) {
        return bytes;
    }
    return std::nullopt;
}

// Converts the elements of `root`, a container of the given kind, and of the containers in it.
template <Rules R> PyResult<json::Value> walk(PyObject* root, Container root_container) {
    json::Value converted;
    RecursionBudget budget(messages::kToJsonRecursion);
    LevelStack<OpenContainer> open;
    const HandOffStoppedLevels<OpenContainer> hand_off(open);
    CancellationPoller poller;
    WalkWindow window;
    const auto open_container = [&](PyObject* value, Container container,
                                    json::Value& into) -> PyResult<void> {
        if (open.size() >= kMaxValueDepth) {
            PyErr_SetString(PyExc_RecursionError, messages::kToJsonTooDeep);
            return Err(Error::fetch());
        }
        if (!budget.enter()) return Err(Error::fetch());
        if (container == Container::Dict) {
            open.emplace_back(value, into);
            return Ok();
        }
        if (container == Container::List && PyList_GET_SIZE(value) <= kCopyPiece &&
            (window.open() || window.reopen())) {
            open.emplace_back(value, into, OpenContainer::InPlace{});
            return Ok();
        }
        if (container != Container::Tuple) VOK_TRY(window.close(open));
        VOK_ASSIGN(Ref source, container_source(value, container));
        open.emplace_back(std::move(source), layout_of(container), into,
                          container != Container::Tuple);
        return Ok();
    };
    VOK_TRY(open_container(root, root_container, converted));
    for (;;) {
        OpenContainer& top = open.back();
        // The element being converted, held until it is converted or opened.
        VOK_ASSIGN(Ref held, top.template next_element<R>());
        if (held) {
            if (window.open()) {
                const std::optional<std::size_t> bytes =
                    bytes_converted_without_python(held.get(), top);
                if (!bytes || !window.count(*bytes)) VOK_TRY(window.close(open));
            }
            json::Value& slot = top.slot();
            VOK_ASSIGN(Classified container, classify<R>(held.get(), slot));
            if (container) VOK_TRY(open_container(held.get(), *container, slot));
            poller.poll();
            window.polled();
            continue;
        }
        top.release_source(poller);
        top.finish();
        open.pop_back();
        budget.leave();
        if (open.empty()) return converted;
    }
}

template <Rules R> PyResult<json::Value> from_python(PyObject* root) {
    json::Value converted;
    // A bytes, range or buffer read straight into its array, stopped part-way.
    const HandOffLeftBehind hand_off(converted);
    VOK_ASSIGN(Classified container, classify<R>(root, converted));
    if (!container) return converted;
    return walk<R>(root, *container);
}

} // namespace

PyResult<json::Value> value_from_python(PyObject* value) {
    return from_python<Rules::Attribute>(value);
}

PyResult<json::Value> literal_from_python(PyObject* value) {
    return from_python<Rules::Literal>(value);
}

} // namespace vok::python
