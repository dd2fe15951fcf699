// Python values to generic JSON values; see json_conversion.h. What each value becomes is decided
// by value_rules.h; each container is read as it was at one moment through its copy (held_items.h);
// the way back is value_to_python.cpp.
//
// Nested values are walked from one frame (conversion_walk.h). Each open container builds its
// array or its members where its elements are converted: an element's slot is made first and the
// element is converted into it, a scalar at once, a container when it is finished. An element is
// taken from its container's copy (its reference with it) as it is converted and let go of once it
// is, so a long list's elements are freed as the conversion goes where nothing else holds them.
//
// The walk polls for cancellation after each element, counting the bytes the element converted to
// (conversion_walk.h's CancellationPoller::poll), so Ctrl-C stops a large value's conversion within
// a megabyte or so of work; what was converted so far is dropped on the way out and nothing has
// been stored.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/cancellation.h"
#include "common/deep_recursion.h"
#include "python/binding/convert.h"
#include "python/binding/messages.h"
#include "python/values/conversion_walk.h"
#include "python/values/held_items.h"
#include "python/values/json_conversion.h"
#include "python/values/value_rules.h"

namespace vok::python {

namespace {

// The core copies and compares JSON values recursively, so a value handed to it must stay shallow
// enough for those walks even when a program raises the interpreter's recursion limit far beyond
// its default. Values nested deeper than this are refused like a recursion limit that was reached.
constexpr std::size_t kMaxValueDepth = 10'000;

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

// The converted values of the levels of a stopped walk, given up to be dropped elsewhere.
struct StoppedLevels {
    std::vector<json::Array> arrays;
    std::vector<std::vector<json::Object::Entry>> members;
};

// How an open container's copy holds its elements.
enum class Layout : std::uint8_t {
    Elements, // one element a slot
    Entries,  // a dict's key and value, two slots an entry
    Items,    // a mapping's (key, value) item a slot
};

// A container whose elements are being converted: its copy, the array or members they have
// converted to so far, and the slot it goes into when it is finished: its parent's (which stays
// where it is while the container is open, as only the innermost container grows) or the walk's
// result.
class OpenContainer {
public:
    OpenContainer(Layout layout, json::Value& into) : into_(&into), layout_(layout) {}

    HeldItems& copy() { return copy_; }

    // Makes room for what the copy converts to.
    void reserve() {
        if (layout_ == Layout::Elements) {
            elements_.reserve(copy_.size());
        } else {
            members_.reserve(layout_ == Layout::Entries ? copy_.size() / 2 : copy_.size());
        }
    }

    // The next element, taken from the copy, and the slot its value goes into (slot()); an empty
    // Ref when there are no more. An entry's key is read first (and refused by the attribute rules
    // when it is no str); a mapping's item must be a (key, value) tuple.
    template <Rules R> PyResult<Ref> next_element() {
        if (next_ >= copy_.size()) return Ref();
        Ref taken = Ref::steal(copy_.take(next_++));
        switch (layout_) {
        case Layout::Elements:
            elements_.emplace_back();
            return taken;
        case Layout::Entries: {
            Ref value = Ref::steal(copy_.take(next_++));
            VOK_TRY(read_key<R>(taken.get(), members_.emplace_back().first));
            return value;
        }
        case Layout::Items:
            break;
        }
        PyObject* const item = taken.get();
        if (!PyTuple_Check(item)) {
            VOK_ASSIGN(std::string type_name, type_qualname(item));
            return Err(type_error(messages::json_item_not_pair(type_name)));
        }
        if (PyTuple_GET_SIZE(item) != 2) {
            return Err(type_error(
                messages::json_item_not_pair_tuple(std::size_t(PyTuple_GET_SIZE(item)))));
        }
        VOK_TRY(read_key<R>(PyTuple_GET_ITEM(item, 0), members_.emplace_back().first));
        return Ref::borrow(PyTuple_GET_ITEM(item, 1));
    }

    // Where the value of the element read last goes, and the bytes that element takes here: its
    // slot, or its member and the member's key.
    json::Value& slot() {
        return layout_ == Layout::Elements ? elements_.back() : members_.back().second;
    }
    std::size_t slot_bytes() const {
        if (layout_ == Layout::Elements) return sizeof(json::Value);
        return sizeof(json::Object::Entry) + members_.back().first.size();
    }

    // Puts the container, made from what its elements converted to, into its slot.
    void finish() {
        if (layout_ == Layout::Elements) {
            into_->emplace_array() = std::move(elements_);
        } else {
            into_->emplace_object() = json::Object::from_entries(std::move(members_));
        }
    }

    // Notes the bytes of what an element converted to, for weight().
    void converted(std::size_t bytes) { bytes_ += bytes; }

    // How many values the elements converted so far hold, keys stored apart from their members
    // included, and their bytes (conversion_walk.h), counted no further than `limit`.
    std::size_t weight(std::size_t limit) const {
        std::size_t count = bytes_ / kBytesAValue;
        for (std::size_t at = 0; at < elements_.size() && count < limit; ++at)
            count += json::count_values(elements_[at], limit - count);
        if (count < limit) count += json::count_entry_values(members_, limit - count);
        return count;
    }

    // Hands the values every level converted to a thread of their own (common/dropping.h). The
    // copies stay, to be let go of here with the levels: Python objects are freed on the calling
    // thread, where their finalizers run as they would anywhere else in the program.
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
    HeldItems copy_;
    std::size_t next_ = 0;
    std::size_t bytes_ = 0;
    json::Value* into_;
    Layout layout_;
    json::Array elements_;
    std::vector<json::Object::Entry> members_;
};

// Copies the container `value` is (as classify named it) into `open`'s copy. A mapping's items()
// and another sequence's list() are Python calls, which may run any code; their list is copied as
// any other list is, and let go of.
PyResult<void> copy_container(PyObject* value, Container container, OpenContainer& open) {
    switch (container) {
    case Container::Sequence:
        return open.copy().copy_sequence(value);
    case Container::Dict:
        return open.copy().copy_dict(value);
    case Container::Mapping: {
        VOK_ASSIGN(Ref items,
                   with_callers_room([&] { return detail::checked(PyMapping_Items(value)); }));
        if (!PyList_Check(items.get())) return Err(panic_error("items() made no list"));
        return open.copy().copy_sequence(items.get());
    }
    case Container::Iterated: {
        VOK_ASSIGN(Ref list,
                   with_callers_room([&] { return detail::checked(PySequence_List(value)); }));
        return open.copy().copy_sequence(list.get());
    }
    }
    return Err(panic_error("unknown kind of container"));
}

Layout layout_of(Container container) {
    switch (container) {
    case Container::Sequence:
    case Container::Iterated:
        return Layout::Elements;
    case Container::Dict:
        return Layout::Entries;
    case Container::Mapping:
        break;
    }
    return Layout::Items;
}

// Converts the elements of `root`, a container of the given kind, and of the containers in it.
template <Rules R> PyResult<json::Value> walk(PyObject* root, Container root_container) {
    json::Value converted;
    RecursionBudget budget(messages::kToJsonRecursion);
    LevelStack<OpenContainer> open;
    const HandOffStoppedLevels<OpenContainer> hand_off(open);
    CancellationPoller poller;
    const auto open_container = [&](PyObject* value, Container container,
                                    json::Value& into) -> PyResult<void> {
        if (open.size() >= kMaxValueDepth) {
            PyErr_SetString(PyExc_RecursionError, messages::kToJsonTooDeep);
            return Err(Error::fetch());
        }
        if (!budget.enter()) return Err(Error::fetch());
        OpenContainer& opened = open.emplace_back(layout_of(container), into);
        VOK_TRY(copy_container(value, container, opened));
        opened.reserve();
        return Ok();
    };
    VOK_TRY(open_container(root, root_container, converted));
    for (;;) {
        OpenContainer& top = open.back();
        // The element being converted, held until it is converted or copied.
        VOK_ASSIGN(Ref held, top.template next_element<R>());
        if (held) {
            json::Value& slot = top.slot();
            const std::size_t bytes = top.slot_bytes();
            VOK_ASSIGN(Classified container, classify<R>(held.get(), slot));
            if (container) {
                VOK_TRY(open_container(held.get(), *container, slot));
                poller.poll(bytes);
                continue;
            }
            const std::size_t written = bytes + (slot.is_string() ? slot.as_string().size() : 0);
            top.converted(written);
            poller.poll(written);
            continue;
        }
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
