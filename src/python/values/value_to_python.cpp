// Generic JSON values to Python values; see json_conversion.h.
//
// Nested values are walked from one frame (conversion_walk.h). A list is made with room for all
// its elements and grows into it as they are made (new_list_with_room, convert.h), a whole list
// at every step for Python code run meanwhile (a finalizer or weakref callback that the collector
// runs when a later element is made, a signal handler at a poll). A dict is whole at every step,
// made as json.loads makes it, grown from empty; its keys are shared across the value
// (key_memo.h). The walk polls after each member, counting the bytes of its text; a stopped
// conversion drops what it made before its exception goes on, on the calling thread, where
// finalizers run as anywhere else.
#include <cstddef>
#include <string_view>
#include <utility>

#include "common/cancellation.h"
#include "python/binding/convert.h"
#include "python/binding/messages.h"
#include "python/values/conversion_walk.h"
#include "python/values/json_conversion.h"
#include "python/values/key_memo.h"

namespace vok::python {

namespace {

// Texts longer than this go through str_to_python, which copies very long ones in pieces with
// polls between them.
constexpr std::size_t kShortText = std::size_t{1} << 20;

bool is_container(const json::Value& value) {
    return value.is_array() || value.is_object();
}

// A new reference to the str of a text, or null with the exception set.
PyObject* new_text(std::string_view text) {
    if (text.size() <= kShortText) [[likely]]
        return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
    auto made = str_to_python(text);
    if (!made.ok()) {
        std::move(made).error().restore();
        return nullptr;
    }
    return std::move(made).value().release();
}

// A new reference to the Python form of a scalar, or null with the exception set.
[[gnu::always_inline]] inline PyObject* new_scalar(const json::Value& value) {
    switch (value.type()) {
    case json::Value::Type::Null:
        return Py_NewRef(Py_None);
    case json::Value::Type::Bool:
        return Py_NewRef(value.as_bool() ? Py_True : Py_False);
    case json::Value::Type::Number: {
        const json::Number& number = value.as_number();
        switch (number.kind()) {
        case json::Number::Kind::U64:
            return PyLong_FromUnsignedLongLong(number.as_u64());
        case json::Number::Kind::I64:
            return PyLong_FromLongLong(number.as_i64());
        case json::Number::Kind::F64:
            break;
        }
        return PyFloat_FromDouble(number.as_f64_raw());
    }
    case json::Value::Type::String:
    case json::Value::Type::Array:
    case json::Value::Type::Object:
        break;
    }
    return new_text(value.as_string());
}

// The bytes a member's text takes, which its poll counts.
std::size_t text_bytes(const json::Value& value) {
    return value.is_string() ? value.as_string().size() : 0;
}

// An array or object whose members are being made, and the list or dict it becomes.
class OpenOutput {
public:
    static PyResult<OpenOutput> open(const json::Value& container) {
        if (container.is_object()) {
            PyObject* made = PyDict_New();
            if (made == nullptr) return Err(Error::fetch());
            return OpenOutput(container, Ref::steal(made));
        }
        VOK_ASSIGN(Ref made, new_list_with_room(container.as_array().size()));
        return OpenOutput(container, std::move(made));
    }

    // Makes the next members as long as they are not containers, polling between them. Returns
    // the container it stopped at, which is for the caller to make (an object's key is made
    // already), or nullptr when all are made.
    PyResult<const json::Value*> fill(KeyMemo& keys, CancellationPoller& poller) {
        if (!container_->is_object()) {
            const json::Array& items = container_->as_array();
            for (; next_ < items.size(); ++next_) {
                const json::Value& item = items[next_];
                if (is_container(item)) return &items[next_++];
                PyObject* element = new_scalar(item);
                if (element == nullptr) return Err(Error::fetch());
                VOK_TRY(append_in_room(made_.get(), element));
                poller.poll(text_bytes(item));
            }
            return static_cast<const json::Value*>(nullptr);
        }
        const auto& entries = container_->as_object().entries();
        for (; next_ < entries.size(); ++next_) {
            const auto& [text, member] = entries[next_];
            Ref key = Ref::steal(keys.key(text, next_));
            if (!key) return Err(Error::fetch());
            if (is_container(member)) {
                key_ = std::move(key);
                return &entries[next_++].second;
            }
            const Ref value = Ref::steal(new_scalar(member));
            if (!value) return Err(Error::fetch());
            if (PyDict_SetItem(made_.get(), key.get(), value.get()) != 0)
                return Err(Error::fetch());
            poller.poll(text.size() + text_bytes(member));
        }
        return static_cast<const json::Value*>(nullptr);
    }

    // Puts the member fill() stopped at, now made, in its place.
    PyResult<void> add(Ref member) {
        if (!container_->is_object()) return append_in_room(made_.get(), member.release());
        const Ref key = std::move(key_);
        if (PyDict_SetItem(made_.get(), key.get(), member.get()) != 0) return Err(Error::fetch());
        return Ok();
    }

    Ref finish() { return std::move(made_); }

private:
    OpenOutput(const json::Value& container, Ref made)
        : container_(&container), made_(std::move(made)) {}

    const json::Value* container_;
    std::size_t next_ = 0;
    Ref made_;
    Ref key_; // the key of the member fill() stopped at, for an object
};

} // namespace

PyResult<Ref> value_to_python(const json::Value& root) {
    if (!is_container(root)) {
        PyObject* made = new_scalar(root);
        if (made == nullptr) return Err(Error::fetch());
        return Ref::steal(made);
    }
    KeyMemo keys(new_text);
    RecursionBudget budget(messages::kFromJsonRecursion);
    // Stopped or failed, the levels drop what they made here, before the exception goes on.
    LevelStack<OpenOutput> open;
    CancellationPoller poller;
    // The container to open next; nullptr once the innermost open container is whole.
    const json::Value* member = &root;
    for (;;) {
        if (member == nullptr) {
            // The innermost container is whole: it goes to its parent, which goes on.
            Ref done = open.back().finish();
            open.pop_back();
            budget.leave();
            if (open.empty()) return done;
            VOK_TRY(open.back().add(std::move(done)));
        } else {
            if (!budget.enter()) return Err(Error::fetch());
            VOK_ASSIGN(OpenOutput opened, OpenOutput::open(*member));
            open.emplace_back(std::move(opened));
        }
        poller.poll();
        VOK_ASSIGN(member, open.back().fill(keys, poller));
    }
}

} // namespace vok::python
