// Typed reading from a parsed json::Value; see value_deserializer.h. The value is consumed as it
// is read, so messages name what was found as the text reader would.
#include "json/value_deserializer.h"

#include "common/cancellation.h"
#include "common/invariant.h"

namespace vok::json {

// Hands out the pending value and clears current_, so each value is consumed exactly once. A later
// read needs next_key_into, next_element or begin_enum to point current_ at another value first;
// reading twice without that trips the invariant.
const Value& ValueDeserializer::take() {
    VOK_INVARIANT(current_ != nullptr, "JSON value read twice");
    const Value* v = current_;
    current_ = nullptr;
    return *v;
}

Result<Value, Error> ValueDeserializer::read_any() {
    return take();
}

Status ValueDeserializer::skip_any() {
    // Consumes the pending value without inspecting it, so skipping cannot fail on any kind of
    // value.
    take();
    return Ok();
}

Result<std::string, Error> ValueDeserializer::read_string(std::string_view expecting) {
    const Value& v = take();
    if (v.is_string()) return v.as_string();
    return Err(invalid_type(Unexpected::of(v), expecting));
}

Result<bool, Error> ValueDeserializer::read_bool(std::string_view expecting) {
    const Value& v = take();
    if (v.is_bool()) return v.as_bool();
    return Err(invalid_type(Unexpected::of(v), expecting));
}

// Only a U64 no greater than `max` is accepted. Because non-negative integers are always held as
// U64, an I64 here is always negative and fails as an invalid value. A float fails as an invalid
// type even when whole: with max 255, 300 fails as invalid value "unsigned 300", while 3.0 fails
// as invalid type.
Result<uint64_t, Error> ValueDeserializer::read_unsigned(std::string_view type_name, uint64_t max) {
    const Value& v = take();
    if (!v.is_number()) return Err(invalid_type(Unexpected::of(v), type_name));
    const Number& n = v.as_number();
    switch (n.kind()) {
    case Number::Kind::U64:
        if (n.as_u64() <= max) return n.as_u64();
        return Err(invalid_value(Unexpected::unsigned_int(n.as_u64()), type_name));
    case Number::Kind::I64:
        return Err(invalid_value(Unexpected::signed_int(n.as_i64()), type_name));
    case Number::Kind::F64:
        return Err(invalid_type(Unexpected::floating(n.as_f64_raw()), type_name));
    }
    // Reached only if the kind matched none of the three cases; the value is then described by its
    // general type.
    return Err(invalid_type(Unexpected::of(v), type_name));
}

Result<int64_t, Error> ValueDeserializer::read_signed(std::string_view type_name, int64_t min,
                                                      int64_t max) {
    const Value& v = take();
    if (!v.is_number()) return Err(invalid_type(Unexpected::of(v), type_name));
    const Number& n = v.as_number();
    switch (n.kind()) {
    case Number::Kind::U64:
        // A U64 is never negative, so only the upper bound is checked: with max 127, 200 fails as
        // invalid value "unsigned 200".
        if (n.as_u64() <= static_cast<uint64_t>(max)) return static_cast<int64_t>(n.as_u64());
        return Err(invalid_value(Unexpected::unsigned_int(n.as_u64()), type_name));
    case Number::Kind::I64:
        // An I64 is always negative here, so in practice `min` decides: with min -128, -129 fails
        // as invalid value "signed -129".
        if (n.as_i64() >= min && n.as_i64() <= max) return n.as_i64();
        return Err(invalid_value(Unexpected::signed_int(n.as_i64()), type_name));
    case Number::Kind::F64:
        return Err(invalid_type(Unexpected::floating(n.as_f64_raw()), type_name));
    }
    return Err(invalid_type(Unexpected::of(v), type_name));
}

Result<Value, Error> ValueDeserializer::read_scalar(std::string_view expecting) {
    const Value& v = take();
    // Only arrays and objects are refused; null, bool, number and string all pass as scalars.
    if (v.is_array() || v.is_object()) return Err(invalid_type(Unexpected::of(v), expecting));
    return v;
}

Status ValueDeserializer::read_unit() {
    const Value& v = take();
    if (v.is_null()) return Ok();
    return Err(invalid_type(Unexpected::of(v), "unit"));
}

// Peeks rather than takes: a non-null value stays pending so the caller can read it as the present
// value, and only a null is consumed.
Result<bool, Error> ValueDeserializer::read_none() {
    VOK_INVARIANT(current_ != nullptr, "JSON value read twice");
    if (!current_->is_null()) return false;
    current_ = nullptr;
    return true;
}

// The form follows the value: an array gives Seq, with fields read by position, and an object
// gives Map. The frame keeps a pointer into the tree, which is why the root must outlive the
// deserializer.
Result<Form, Error> ValueDeserializer::begin_struct(std::string_view expecting) {
    const Value& v = take();
    if (v.is_array()) {
        frames_.push_back({&v});
        return Form::Seq;
    }
    if (v.is_object()) {
        frames_.push_back({&v});
        return Form::Map;
    }
    return Err(invalid_type(Unexpected::of(v), expecting));
}

Status ValueDeserializer::begin_seq(std::string_view expecting) {
    const Value& v = take();
    if (!v.is_array()) return Err(invalid_type(Unexpected::of(v), expecting));
    frames_.push_back({&v});
    return Ok();
}

Status ValueDeserializer::begin_map(std::string_view expecting) {
    const Value& v = take();
    if (!v.is_object()) return Err(invalid_type(Unexpected::of(v), expecting));
    frames_.push_back({&v});
    return Ok();
}

// Expects the top frame to hold an object. Keys come in stored order, which is ascending byte
// order rather than the order of the source text. The member's value becomes pending and must be
// read or skipped before the next call.
Result<bool, Error> ValueDeserializer::next_key_into(std::string& key) {
    poll_cancellation();
    Frame& frame = frames_.back();
    const auto& entries = frame.container->as_object().entries();
    if (frame.next >= entries.size()) return false;
    const auto& entry = entries[frame.next++];
    current_ = &entry.second;
    key.assign(entry.first);
    return true;
}

Result<bool, Error> ValueDeserializer::next_element() {
    poll_cancellation();
    Frame& frame = frames_.back();
    const Array& items = frame.container->as_array();
    if (frame.next >= items.size()) return false;
    current_ = &items[frame.next++];
    return true;
}

// The frame is popped and current_ cleared before `visited` is checked, so a failed visit still
// leaves the frame stack balanced. Unvisited elements are then an error: a 3-element array read as
// a 2-field record stops with next at 2, giving "invalid length 3".
Status ValueDeserializer::end(Form form, Status visited) {
    Frame frame = frames_.back();
    frames_.pop_back();
    current_ = nullptr;
    VOK_TRY(std::move(visited));
    if (form == Form::Seq) {
        const Array& items = frame.container->as_array();
        if (frame.next < items.size())
            return Err(invalid_length(items.size(), "fewer elements in array"));
    } else {
        const Object& members = frame.container->as_object();
        if (frame.next < members.size())
            return Err(invalid_length(members.size(), "fewer elements in map"));
    }
    return Ok();
}

// A string names a bare variant. An object must have exactly one key, which names a tagged variant
// whose content, the key's value, becomes pending. Lookup is linear, and the index returned is the
// position in `variants`.
Result<EnumTag, Error> ValueDeserializer::begin_enum(std::span<const std::string_view> variants) {
    const Value& v = take();
    auto identify = [&](const std::string& name) -> Result<size_t, Error> {
        for (size_t i = 0; i < variants.size(); ++i)
            if (variants[i] == name) return i;
        return Err(unknown_variant(name, variants));
    };
    if (v.is_string()) {
        VOK_ASSIGN(size_t variant, identify(v.as_string()));
        return EnumTag{variant, EnumForm::Bare};
    }
    if (v.is_object()) {
        const Object& members = v.as_object();
        if (members.size() != 1)
            return Err(invalid_value(Unexpected::map(), "map with a single key"));
        const auto& entry = *members.begin();
        VOK_ASSIGN(size_t variant, identify(entry.first));
        current_ = &entry.second;
        return EnumTag{variant, EnumForm::Tagged};
    }
    return Err(invalid_type(Unexpected::of(v), "string or map"));
}

Status ValueDeserializer::end_enum(EnumForm, Status content) {
    // Clears any content left unread, so a tagged variant whose content was never read is not
    // carried into the next read.
    current_ = nullptr;
    return content;
}

} // namespace vok::json
