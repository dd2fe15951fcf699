// The attribute rules and the literal rules; see value_rules.h and json_conversion.h.
//
// Whatever Python code a rule runs raises is the call's exception: only a conversion's own failure
// ("not a number") moves on to the next rule.
#include "python/values/value_rules.h"

#include <cmath>
#include <string_view>

#include "common/cancellation.h"
#include "common/deep_recursion.h"
#include "python/binding/convert.h"
#include "python/binding/long_texts.h"
#include "python/binding/messages.h"
#include "python/values/buffer_arrays.h"

namespace vok::python {

namespace {

// Copies `text` into `into`, a long one in pieces with a consultation of the cancellation check
// between them.
void copy_in_pieces(std::string_view text, std::string& into) {
    if (text.size() <= kTextPiece) {
        into.assign(text);
        return;
    }
    into.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); at += kTextPiece) {
        if (at > 0) poll_cancellation_now();
        into.append(text.substr(at, kTextPiece));
    }
}

// Copies a str's text into `into`. A long non-ASCII str is encoded here, in pieces with polls
// between them, and leaves no UTF-8 copy attached to the caller's str; a long ASCII str (whose
// characters are its UTF-8) is copied in pieces with a consultation of the cancellation check
// between them. The str is immutable, so its text stays whole meanwhile.
PyResult<void> copy_text(PyObject* text, std::string& into) {
    if (!PyUnicode_IS_READY(text) ||
        PyUnicode_GET_LENGTH(text) >= Py_ssize_t(kUncachedCharacters)) {
        VOK_ASSIGN(bool encoded, append_utf8_in_pieces(text, into));
        if (encoded) return Ok();
    }
    VOK_ASSIGN(std::string_view view, text_from(text));
    copy_in_pieces(view, into);
    return Ok();
}

PyResult<json::Number> finite_float(double value) {
    if (!std::isfinite(value)) return Err(value_error(messages::kNonFiniteFloat));
    return json::Number::from_f64(value);
}

PyResult<Classified> put_text(PyObject* text, json::Value& slot) {
    VOK_TRY(copy_text(text, slot.emplace_string()));
    return Classified();
}

PyResult<Classified> put_number(PyResult<json::Number> number, json::Value& slot) {
    if (!number.ok()) return Err(std::move(number).error());
    slot.emplace_number(number.value());
    return Classified();
}

// ---- The attribute rules ----

PyResult<Classified> attribute_value(PyObject* value, json::Value& slot) {
    // The exact built-in types first, as most values are: none of them runs Python code.
    PyTypeObject* const type = Py_TYPE(value);
    if (type == &PyUnicode_Type) return put_text(value, slot);
    if (type == &PyLong_Type || (type != &PyBool_Type && PyLong_Check(value)))
        return put_number(attribute_integer(value), slot);
    if (PyFloat_Check(value)) return put_number(finite_float(PyFloat_AS_DOUBLE(value)), slot);
    if (value == Py_None) return Classified();
    if (type == &PyList_Type || type == &PyTuple_Type) return Classified(Container::Sequence);
    if (type == &PyDict_Type) return Classified(Container::Dict);
    if (type == &PyBool_Type) {
        slot.emplace_bool(value == Py_True);
        return Classified();
    }
    if (PyUnicode_Check(value)) return put_text(value, slot);
    if (PyDict_Check(value)) return Classified(Container::Dict);
    // Checked before the sequence rule: a mapping has __getitem__ too, and read as a sequence it
    // would give its keys alone.
    if (PyType_HasFeature(type, Py_TPFLAGS_MAPPING)) return Classified(Container::Mapping);
    if (PyTuple_Check(value)) return Classified(Container::Sequence);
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
    // The exact types of most values are neither flags (numpy's) nor numbers of their own: they
    // go straight to their rules.
    PyTypeObject* const type = Py_TYPE(value);
    if (type == &PyUnicode_Type) return put_text(value, slot);
    if (type == &PyList_Type || type == &PyTuple_Type) return Classified(Container::Sequence);
    if (type == &PyDict_Type) return Classified(Container::Dict);
    if (value == Py_None) return Classified();
    if (type == &PyFloat_Type) return put_number(finite_float(PyFloat_AS_DOUBLE(value)), slot);
    if (type == &PyLong_Type) {
        int overflow = 0;
        const long long integer = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow == 0) return put_number(json::Number::from_i64(integer), slot);
    }
    VOK_ASSIGN(std::optional<bool> flag, flag_if_any(value));
    if (flag) {
        slot.emplace_bool(*flag);
        return Classified();
    }
    VOK_ASSIGN(std::optional<json::Number> number, literal_number(value));
    if (number) return put_number(*number, slot);
    if (PyUnicode_Check(value)) return put_text(value, slot);
    // A list's subclass is read by its array, as an exact list is: the literal rules never
    // iterate.
    if (PyList_Check(value) || PyTuple_Check(value)) return Classified(Container::Sequence);
    if (PyDict_Check(value)) return Classified(Container::Dict);
    return refused_literal(value);
}

} // namespace

PyResult<std::string> type_qualname(PyObject* object) {
    Ref qualname = Ref::steal(with_callers_room([&] {
        return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
    }));
    if (!qualname) return Err(Error::fetch());
    VOK_ASSIGN(std::string_view text, text_from(qualname.get()));
    return std::string(text);
}

template <Rules R> PyResult<Classified> classify(PyObject* value, json::Value& slot) {
    if constexpr (R == Rules::Attribute) {
        return attribute_value(value, slot);
    } else {
        return literal_value(value, slot);
    }
}

// A key's text is CPython's UTF-8 form, made once and kept on the str: a key is shared by the
// records of a value, whose keys then cost nothing to encode. A key of kLongKeyCharacters or more,
// whose encoding in one step would write megabytes with no poll, is encoded as a value's text is.
constexpr Py_ssize_t kLongKeyCharacters = Py_ssize_t{1} << 20;

template <Rules R> PyResult<void> read_key(PyObject* key, std::string& into) {
    if constexpr (R == Rules::Attribute) {
        if (!PyUnicode_Check(key)) {
            VOK_ASSIGN(std::string type_name, type_qualname(key));
            return Err(type_error(messages::json_key_not_text(type_name)));
        }
    }
    if (PyUnicode_Check(key) && PyUnicode_IS_READY(key) &&
        PyUnicode_GET_LENGTH(key) >= kLongKeyCharacters)
        return copy_text(key, into);
    VOK_ASSIGN(std::string_view text, text_from(key));
    copy_in_pieces(text, into);
    return Ok();
}

template PyResult<Classified> classify<Rules::Attribute>(PyObject*, json::Value&);
template PyResult<Classified> classify<Rules::Literal>(PyObject*, json::Value&);
template PyResult<void> read_key<Rules::Attribute>(PyObject*, std::string&);
template PyResult<void> read_key<Rules::Literal>(PyObject*, std::string&);

} // namespace vok::python
