// Engine methods are objects of their own type: callable, bound to an engine
// like a function when read from one, and publishing __name__, __qualname__,
// __annotations__, __defaults__ and __signature__ like a function does.
#pragma once

#include "core/surface.h"
#include "host/ref.h"

namespace core {

// Creates the method type; called once by the module's entry.
bool prepare_method_type();

// A new method object for `spec` (which must outlive it), named
// "<class_name>.<spec.name>".
host::Ref make_method(const MethodSpec& spec, const char* class_name);

}  // namespace core
