// Text helpers shared by the text stages. Each one is the host's own string
// operation (or re function), so results agree with the host code point for
// code point; each returns an empty Ref with the host's error pending on failure.
#pragma once

#include <initializer_list>

#include "host/host.h"

namespace stages {

// The lower-casing of every text stage: the host's str.lower(), except that a
// capital dotted 'İ' becomes a plain 'i'. The host's full mapping turns it into
// 'i' + U+0307, which no Turkish word list contains. text must be a str.
host::Ref lower_text(PyObject* text);

// text.strip()
host::Ref strip_text(PyObject* text);

// text.split(): runs of whitespace separate words; none at either end. text must be a str.
host::Ref split_words(PyObject* text);

// re.<function>(*args), with re and the function looked up in the module
// namespace at this call, so a replaced kvr.core.re is the one called.
host::Ref call_re(const char* function, std::initializer_list<PyObject*> args);

// A new reference to "".
PyObject* new_empty_text();

}  // namespace stages
