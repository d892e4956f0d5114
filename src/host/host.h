// The thin layer through which the engine reaches the host: the module
// namespace, attribute lookups, calls and constant strings. Everything
// returns an owning Ref that is empty when the host raised (the error is then
// pending, as the host expects).
#pragma once

#include <initializer_list>

#include "host/python.h"
#include "host/ref.h"

namespace host {

// Registers with the host's atexit the moment from which Refs let go of
// nothing (host::exiting, ref.h). The handlers run before the interpreter
// starts to end daemon threads. False with an error set on failure.
bool watch_exit();

// The module namespace that global() reads; set once by the module's entry.
void bind_module_namespace(PyObject* module_dict);

// A name of the module namespace, looked up anew at every use, so that a
// module replaced there is the one used. NameError when it is missing.
Ref global(const char* name);

// An attribute of a module of the namespace, e.g. module_attr("re", "sub").
Ref module_attr(const char* module, const char* attribute);

// A builtin of the host (open, print, round, ...).
Ref builtin(const char* name);

// obj.<attribute>
Ref attr(PyObject* object, const char* attribute);

// obj.<attribute> = value. False with an error set.
bool set_attr(PyObject* object, const char* attribute, PyObject* value);

// callable(*args, **kwargs); kwargs may be NULL.
Ref call(PyObject* callable, std::initializer_list<PyObject*> args, PyObject* kwargs = nullptr);

// obj.<method>(*args), the method looked up by name at the time of the call.
Ref call_method(PyObject* object, const char* method, std::initializer_list<PyObject*> args = {});

// A constant string, made once and kept for the life of the process.
// Borrowed; NULL with an error pending only when memory runs out.
PyObject* constant(const char* utf8);

// A new str from UTF-8 bytes.
Ref text(const char* utf8, Py_ssize_t size);

// separator.join(items) for a constant separator.
Ref join(const char* separator, PyObject* items);

// A tp_new for the module's own types, which only C++ makes: calling the
// type from Python raises TypeError instead of making a half-built object.
PyObject* refuse_instantiation(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// True when the pending error is an instance of Exception (the guards of the
// engine catch exactly that class and let KeyboardInterrupt and SystemExit through).
bool pending_error_is_exception();

// dict[key] = value with a constant key (PyDict_SetItemString would make and
// intern a new key string on every call). False with an error set.
bool set_item(PyObject* dict, const char* key, PyObject* value);

// Unpacks exactly `count` values of an iterable into `values`, as
// `a, b, ... = iterable` does (ValueError for any other number).
bool unpack(PyObject* iterable, Ref* values, int count);

// The host's truth test: 1 true, 0 false, -1 error.
inline int truth(PyObject* object) { return PyObject_IsTrue(object); }

// len(text) of a str.
inline Py_ssize_t length(PyObject* text) { return PyUnicode_GetLength(text); }

}  // namespace host
