// The engine's method surface: each method's parameters, defaults,
// annotations and the C++ body that runs once the arguments are bound and
// have passed the exact-type check.
#pragma once

#include <vector>

#include "host/python.h"

namespace core {

// What a parameter accepts: exactly the host's str, dict or set (subclasses refused).
enum class Accepts { Str, Dict, Set };

enum class Default { Required, NoneValue, Text };

struct Parameter {
    const char* name;
    Accepts accepts;
    bool none_allowed;
    Default default_kind = Default::Required;
    const char* default_text = nullptr;  // with Default::Text
};

// A body receives the engine and its bound arguments (borrowed, in parameter
// order, defaults filled in) and returns a new reference, or NULL with an error set.
using Body = PyObject* (*)(PyObject* engine, PyObject* const* arguments);

struct MethodSpec {
    const char* name;
    std::vector<Parameter> parameters;  // after the engine itself
    const char* return_annotation;      // nullptr: no "return" entry
    Body body;
};

// The methods of the engine class, in the order the class defines them.
const std::vector<MethodSpec>& engine_methods();

// "str", "dict" or "set": the annotation and the name used in error messages.
const char* accepted_type_name(Accepts accepts);

}  // namespace core
