#include "host/host.h"

#include "host/silenced_call.h"

#include <unordered_map>
#include <vector>

namespace host {

namespace {

PyObject* module_namespace = nullptr;  // owned; lives as long as the module

Ref make_tuple(std::initializer_list<PyObject*> items)
{
    Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    if (!tuple) {
        return tuple;
    }
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        Py_INCREF(item);
        PyTuple_SetItem(tuple.get(), index++, item);
    }
    return tuple;
}

PyObject* mark_exiting(PyObject*, PyObject*)
{
    restore_streams_for_exit();
    exiting.store(true, std::memory_order_relaxed);
    Py_RETURN_NONE;
}

PyMethodDef exit_watcher = {"_kvr_exiting", mark_exiting, METH_NOARGS, nullptr};

}  // namespace

bool watch_exit()
{
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    if (!atexit) {
        return false;
    }
    Ref watcher = Ref::steal(PyCFunction_NewEx(&exit_watcher, nullptr, nullptr));
    if (!watcher) {
        return false;
    }
    return bool(call_method(atexit.get(), "register", {watcher.get()}));
}

void bind_module_namespace(PyObject* module_dict)
{
    Py_XINCREF(module_dict);
    Py_XDECREF(module_namespace);
    module_namespace = module_dict;
}

Ref global(const char* name)
{
    PyObject* key = constant(name);
    if (!key) {
        return Ref();
    }
    PyObject* value = PyDict_GetItemWithError(module_namespace, key);
    if (!value) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        }
        return Ref();
    }
    return Ref::borrow(value);
}

Ref module_attr(const char* module, const char* attribute)
{
    Ref owner = global(module);
    if (!owner) {
        return owner;
    }
    return attr(owner.get(), attribute);
}

Ref builtin(const char* name)
{
    PyObject* key = constant(name);
    if (!key) {
        return Ref();
    }
    return Ref::steal(PyObject_GetItem(PyEval_GetBuiltins(), key));
}

Ref attr(PyObject* object, const char* attribute)
{
    PyObject* key = constant(attribute);
    if (!key) {
        return Ref();
    }
    return Ref::steal(PyObject_GetAttr(object, key));
}

bool set_attr(PyObject* object, const char* attribute, PyObject* value)
{
    PyObject* key = constant(attribute);
    return key && PyObject_SetAttr(object, key, value) == 0;
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args, PyObject* kwargs)
{
    // Without keywords, the host's variadic calls pass the arguments on the
    // stack to callables that take them so (functions, builtins): no tuple.
    PyObject* const* a = args.begin();
    if (!kwargs) {
        switch (args.size()) {
        case 0:
            return Ref::steal(PyObject_CallFunctionObjArgs(callable, nullptr));
        case 1:
            return Ref::steal(PyObject_CallFunctionObjArgs(callable, a[0], nullptr));
        case 2:
            return Ref::steal(PyObject_CallFunctionObjArgs(callable, a[0], a[1], nullptr));
        case 3:
            return Ref::steal(PyObject_CallFunctionObjArgs(callable, a[0], a[1], a[2], nullptr));
        default:
            break;
        }
    }
    Ref arguments = make_tuple(args);
    if (!arguments) {
        return arguments;
    }
    return Ref::steal(PyObject_Call(callable, arguments.get(), kwargs));
}

Ref call_method(PyObject* object, const char* method, std::initializer_list<PyObject*> args)
{
    PyObject* name = constant(method);
    if (!name) {
        return Ref();
    }
    // Looks the method up without making a bound method where the host can.
    PyObject* const* a = args.begin();
    switch (args.size()) {
    case 0:
        return Ref::steal(PyObject_CallMethodObjArgs(object, name, nullptr));
    case 1:
        return Ref::steal(PyObject_CallMethodObjArgs(object, name, a[0], nullptr));
    case 2:
        return Ref::steal(PyObject_CallMethodObjArgs(object, name, a[0], a[1], nullptr));
    case 3:
        return Ref::steal(PyObject_CallMethodObjArgs(object, name, a[0], a[1], a[2], nullptr));
    default:
        break;
    }
    Ref bound = attr(object, method);
    if (!bound) {
        return bound;
    }
    return call(bound.get(), args);
}

PyObject* constant(const char* utf8)
{
    // Keyed by the literal's address: every caller passes a string literal.
    static std::unordered_map<const char*, PyObject*> made;
    auto found = made.find(utf8);
    if (found != made.end()) {
        return found->second;
    }
    PyObject* value = PyUnicode_InternFromString(utf8);
    if (value) {
        made.emplace(utf8, value);
    }
    return value;
}

Ref text(const char* utf8, Py_ssize_t size)
{
    return Ref::steal(PyUnicode_DecodeUTF8(utf8, size, "strict"));
}

PyObject* refuse_instantiation(PyTypeObject*, PyObject*, PyObject*)
{
    PyErr_SetString(PyExc_TypeError, "this kvr type cannot be instantiated");
    return nullptr;
}

Ref join(const char* separator, PyObject* items)
{
    // PyUnicode_Join takes a NULL separator for a space: never pass it one by accident.
    PyObject* between = constant(separator);
    if (!between) {
        return Ref();
    }
    return Ref::steal(PyUnicode_Join(between, items));
}

bool set_item(PyObject* dict, const char* key, PyObject* value)
{
    PyObject* name = constant(key);
    return name && PyDict_SetItem(dict, name, value) == 0;
}

bool unpack(PyObject* iterable, Ref* values, int count)
{
    Ref iterator = Ref::steal(PyObject_GetIter(iterable));
    if (!iterator) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        values[i] = Ref::steal(PyIter_Next(iterator.get()));
        if (!values[i]) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %d, got %d)", count, i);
            }
            return false;
        }
    }
    Ref extra = Ref::steal(PyIter_Next(iterator.get()));
    if (extra) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %d)", count);
        return false;
    }
    return !PyErr_Occurred();
}

bool pending_error_is_exception()
{
    return PyErr_ExceptionMatches(PyExc_Exception) != 0;
}

}  // namespace host
