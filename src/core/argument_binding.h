// Binding a call's arguments to a method's parameters the host's way, and
// the exact-type check that every call passes before a body runs.
#pragma once

#include <vector>

#include "core/surface.h"

namespace core {

// Binds `args` (the engine first) and `kwargs` to the engine followed by the
// parameters of `spec`; missing optional parameters take their value from
// `defaults` (one per trailing optional parameter, as in __defaults__).
// Fills `bound` with borrowed references. False with TypeError set.
bool bind_arguments(const MethodSpec& spec, PyObject* qualname, PyObject* defaults,
                    PyObject* args, PyObject* kwargs, std::vector<PyObject*>& bound);

// Refuses, with TypeError naming the parameter, the expected type and the
// type received, any argument that is not exactly of its parameter's type.
// `arguments` are the bound parameters after the engine.
bool check_argument_types(const MethodSpec& spec, PyObject* qualname, PyObject* const* arguments);

}  // namespace core
