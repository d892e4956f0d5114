#include "core/argument_binding.h"

#include <string>

#include "host/host.h"

namespace core {

namespace {

using host::Ref;

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the host's way of listing names.
std::string quoted_list(const std::vector<const char*>& names)
{
    std::string listed;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            listed += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        }
        listed += "'";
        listed += names[i];
        listed += "'";
    }
    return listed;
}

Py_ssize_t required_count(const MethodSpec& spec)
{
    Py_ssize_t count = 0;
    for (const Parameter& parameter : spec.parameters) {
        if (parameter.default_kind == Default::Required) {
            ++count;
        }
    }
    return count;
}

// Index of the parameter called `name` (0 is the engine), or -1.
Py_ssize_t parameter_index(const MethodSpec& spec, PyObject* name)
{
    if (PyUnicode_CompareWithASCIIString(name, "self") == 0) {
        return 0;
    }
    for (size_t i = 0; i < spec.parameters.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(name, spec.parameters[i].name) == 0) {
            return static_cast<Py_ssize_t>(i) + 1;
        }
    }
    return -1;
}

bool refuse_too_many_positional(const MethodSpec& spec, PyObject* qualname, Py_ssize_t given)
{
    Py_ssize_t most = static_cast<Py_ssize_t>(spec.parameters.size()) + 1;
    Py_ssize_t least = required_count(spec) + 1;
    if (least == most) {
        PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given", qualname,
                     most, most == 1 ? "" : "s", given, given == 1 ? "was" : "were");
    } else {
        PyErr_Format(PyExc_TypeError, "%U() takes from %zd to %zd positional arguments but %zd %s given",
                     qualname, least, most, given, given == 1 ? "was" : "were");
    }
    return false;
}

bool bind_keywords(const MethodSpec& spec, PyObject* qualname, PyObject* kwargs, std::vector<PyObject*>& bound)
{
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", qualname);
            return false;
        }
        Py_ssize_t index = parameter_index(spec, key);
        if (index < 0) {
            PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'", qualname, key);
            return false;
        }
        if (bound[index]) {
            PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%U'", qualname, key);
            return false;
        }
        bound[index] = value;
    }
    return true;
}

bool fill_defaults(const MethodSpec& spec, PyObject* qualname, PyObject* defaults, std::vector<PyObject*>& bound)
{
    Py_ssize_t first_optional = required_count(spec) + 1;
    std::vector<const char*> missing;
    if (!bound[0]) {
        missing.push_back("self");
    }
    for (size_t i = 0; i < spec.parameters.size(); ++i) {
        Py_ssize_t index = static_cast<Py_ssize_t>(i) + 1;
        if (bound[index]) {
            continue;
        }
        if (index >= first_optional) {
            bound[index] = PyTuple_GetItem(defaults, index - first_optional);
        } else {
            missing.push_back(spec.parameters[i].name);
        }
    }
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %s", qualname,
                     static_cast<Py_ssize_t>(missing.size()), missing.size() == 1 ? "" : "s",
                     quoted_list(missing).c_str());
        return false;
    }
    return true;
}

bool is_exactly(PyObject* value, Accepts accepts)
{
    switch (accepts) {
    case Accepts::Str:
        return PyUnicode_CheckExact(value);
    case Accepts::Dict:
        return PyDict_CheckExact(value);
    case Accepts::Set:
        return Py_TYPE(value) == &PySet_Type;
    }
    return false;
}

}  // namespace

const char* accepted_type_name(Accepts accepts)
{
    switch (accepts) {
    case Accepts::Str:
        return "str";
    case Accepts::Dict:
        return "dict";
    case Accepts::Set:
        return "set";
    }
    return "object";
}

bool bind_arguments(const MethodSpec& spec, PyObject* qualname, PyObject* defaults, PyObject* args,
                    PyObject* kwargs, std::vector<PyObject*>& bound)
{
    Py_ssize_t slots = static_cast<Py_ssize_t>(spec.parameters.size()) + 1;
    Py_ssize_t given = PyTuple_Size(args);
    bound.assign(static_cast<size_t>(slots), nullptr);
    for (Py_ssize_t i = 0; i < given && i < slots; ++i) {
        bound[static_cast<size_t>(i)] = PyTuple_GetItem(args, i);
    }
    if (kwargs && !bind_keywords(spec, qualname, kwargs, bound)) {
        return false;
    }
    if (given > slots) {
        return refuse_too_many_positional(spec, qualname, given);
    }
    return fill_defaults(spec, qualname, defaults, bound);
}

bool check_argument_types(const MethodSpec& spec, PyObject* qualname, PyObject* const* arguments)
{
    for (size_t i = 0; i < spec.parameters.size(); ++i) {
        const Parameter& parameter = spec.parameters[i];
        PyObject* value = arguments[i];
        if (is_exactly(value, parameter.accepts) || (parameter.none_allowed && value == Py_None)) {
            continue;
        }
        Ref received = host::attr(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__name__");
        if (!received) {
            return false;
        }
        PyErr_Format(PyExc_TypeError, "%U() argument '%s' must be %s%s, not %S", qualname, parameter.name,
                     accepted_type_name(parameter.accepts), parameter.none_allowed ? " or None" : "",
                     received.get());
        return false;
    }
    return true;
}

}  // namespace core
