// What a Python value becomes: the two sets of rules of json_conversion.h, for one value at a time.
//
// A scalar (None, a flag, a number, a str, and for the attribute rules a bytes, range or buffer,
// read straight into an array) is converted into the slot it goes into; a container is only named,
// for the walk (python_to_value.cpp) to read and convert its elements. The rules may run Python
// code (an __index__, a type's __qualname__, a repr), which may change anything but the value
// itself, which the caller holds.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "python/binding/error.h"
#include "json/value.h"

namespace vok::python {

// The two sets of rules; see json_conversion.h.
enum class Rules { Attribute, Literal };

// How the walk reaches a container's elements.
enum class Container {
    Sequence, // a list or tuple, read by its array
    Dict,     // a dict, read by its entries
    Mapping,  // any other mapping, read through the list of its items()
    Iterated, // any other sequence or set, read through the list that list() makes of it
};

// Nothing when the value was converted whole into its slot, else the kind of container it is.
using Classified = std::optional<Container>;

template <Rules R> PyResult<Classified> classify(PyObject* value, json::Value& slot);

// Copies a dict key's text into `into`; for the attribute rules, a key that is no str is refused.
template <Rules R> PyResult<void> read_key(PyObject* key, std::string& into);

// The __qualname__ of the object's type, for the refusals that name it.
PyResult<std::string> type_qualname(PyObject* object);

// Texts longer than this are copied or encoded in pieces, with a consultation of the cancellation
// check between pieces: a megabyte of fresh memory, a few milliseconds at most.
inline constexpr std::size_t kTextPiece = std::size_t{1} << 20;

} // namespace vok::python
