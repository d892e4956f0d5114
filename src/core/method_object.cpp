#include "core/method_object.h"

#include <cstddef>
#include <string>

#include "core/argument_binding.h"
#include "host/host.h"

namespace core {

namespace {

using host::Ref;

struct MethodObject {
    PyObject_HEAD
    const MethodSpec* spec;
    PyObject* name;         // owned str
    PyObject* qualname;     // owned str
    PyObject* annotations;  // owned dict, handed out as is, like a function's
    PyObject* defaults;     // owned tuple
};

PyObject* method_type = nullptr;  // owned
PyObject* bound_method_type = nullptr;  // types.MethodType, owned

MethodObject* as_method(PyObject* object) { return reinterpret_cast<MethodObject*>(object); }

void method_dealloc(PyObject* object)
{
    MethodObject* method = as_method(object);
    Py_XDECREF(method->name);
    Py_XDECREF(method->qualname);
    Py_XDECREF(method->annotations);
    Py_XDECREF(method->defaults);
    PyTypeObject* type = Py_TYPE(object);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(object);
    Py_DECREF(type);
}

PyObject* method_call(PyObject* object, PyObject* args, PyObject* kwargs)
{
    MethodObject* method = as_method(object);
    std::vector<PyObject*> bound;
    if (!bind_arguments(*method->spec, method->qualname, method->defaults, args, kwargs, bound)) {
        return nullptr;
    }
    if (!check_argument_types(*method->spec, method->qualname, bound.data() + 1)) {
        return nullptr;
    }
    return method->spec->body(bound[0], bound.data() + 1);
}

// Read from an engine, a method binds to it as a function does.
PyObject* method_get(PyObject* object, PyObject* instance, PyObject*)
{
    if (!instance || instance == Py_None) {
        Py_INCREF(object);
        return object;
    }
    return host::call(bound_method_type, {object, instance}).release();
}

PyObject* get_name(PyObject* object, void*) { return Ref::borrow(as_method(object)->name).release(); }
PyObject* get_qualname(PyObject* object, void*) { return Ref::borrow(as_method(object)->qualname).release(); }
PyObject* get_annotations(PyObject* object, void*) { return Ref::borrow(as_method(object)->annotations).release(); }
PyObject* get_defaults(PyObject* object, void*) { return Ref::borrow(as_method(object)->defaults).release(); }
PyObject* get_module(PyObject*, void*) { return Ref::borrow(host::constant("kvr.core")).release(); }
PyObject* get_doc(PyObject*, void*) { Py_RETURN_NONE; }

// inspect.Parameter(name, POSITIONAL_OR_KEYWORD[, default=...], annotation=...)
Ref make_parameter(PyObject* parameter_class, PyObject* kind, const char* name, PyObject* default_value,
                   PyObject* annotation)
{
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords) {
        return keywords;
    }
    if (default_value && !host::set_item(keywords.get(), "default", default_value)) {
        return Ref();
    }
    if (annotation && !host::set_item(keywords.get(), "annotation", annotation)) {
        return Ref();
    }
    return host::call(parameter_class, {host::constant(name), kind}, keywords.get());
}

// inspect.Signature of the method, the engine as its first parameter.
PyObject* get_signature(PyObject* object, void*)
{
    MethodObject* method = as_method(object);
    const MethodSpec& spec = *method->spec;
    Ref inspect = Ref::steal(PyImport_ImportModule("inspect"));
    if (!inspect) {
        return nullptr;
    }
    Ref parameter_class = host::attr(inspect.get(), "Parameter");
    if (!parameter_class) {
        return nullptr;  // checked first: a lookup made with an error pending may clear it
    }
    Ref signature_class = host::attr(inspect.get(), "Signature");
    if (!signature_class) {
        return nullptr;
    }
    Ref kind = host::attr(parameter_class.get(), "POSITIONAL_OR_KEYWORD");
    if (!kind) {
        return nullptr;
    }
    Ref parameters = Ref::steal(PyList_New(0));
    if (!parameters) {
        return nullptr;
    }
    Ref engine = make_parameter(parameter_class.get(), kind.get(), "self", nullptr, nullptr);
    if (!engine || PyList_Append(parameters.get(), engine.get()) < 0) {
        return nullptr;
    }
    Py_ssize_t defaults_left = PyTuple_Size(method->defaults);
    Py_ssize_t first_default = static_cast<Py_ssize_t>(spec.parameters.size()) - defaults_left;
    for (size_t i = 0; i < spec.parameters.size(); ++i) {
        Py_ssize_t index = static_cast<Py_ssize_t>(i);
        PyObject* default_value = index >= first_default ? PyTuple_GetItem(method->defaults, index - first_default) : nullptr;
        PyObject* annotation = PyDict_GetItemString(method->annotations, spec.parameters[i].name);
        Ref parameter = make_parameter(parameter_class.get(), kind.get(), spec.parameters[i].name, default_value, annotation);
        if (!parameter || PyList_Append(parameters.get(), parameter.get()) < 0) {
            return nullptr;
        }
    }
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords) {
        return nullptr;
    }
    PyObject* return_annotation = PyDict_GetItemString(method->annotations, "return");
    if (return_annotation && !host::set_item(keywords.get(), "return_annotation", return_annotation)) {
        return nullptr;
    }
    return host::call(signature_class.get(), {parameters.get()}, keywords.get()).release();
}

PyGetSetDef method_getset[] = {
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, nullptr, nullptr, nullptr},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot method_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(method_dealloc)},
    {Py_tp_call, reinterpret_cast<void*>(method_call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(method_get)},
    {Py_tp_getset, method_getset},
    {Py_tp_new, reinterpret_cast<void*>(host::refuse_instantiation)},
    {0, nullptr},
};

// METHOD_DESCRIPTOR tells the host that binding and then calling equals calling
// with the engine first (true of method_get's types.MethodType). engine.name(...)
// and the internal calls by name then skip making a bound method each time; a
// plain attribute read still gets one, and the lookup order is unchanged.
PyType_Spec method_spec = {
    "kvr.core.engine_method",
    sizeof(MethodObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_METHOD_DESCRIPTOR,
    method_slots,
};

Ref make_annotations(const MethodSpec& spec)
{
    Ref annotations = Ref::steal(PyDict_New());
    if (!annotations) {
        return annotations;
    }
    for (const Parameter& parameter : spec.parameters) {
        PyObject* type_name = host::constant(accepted_type_name(parameter.accepts));
        if (!type_name || !host::set_item(annotations.get(), parameter.name, type_name)) {
            return Ref();
        }
    }
    if (spec.return_annotation) {
        PyObject* type_name = host::constant(spec.return_annotation);
        if (!type_name || !host::set_item(annotations.get(), "return", type_name)) {
            return Ref();
        }
    }
    return annotations;
}

Ref make_defaults(const MethodSpec& spec)
{
    Ref defaults = Ref::steal(PyList_New(0));
    if (!defaults) {
        return defaults;
    }
    for (const Parameter& parameter : spec.parameters) {
        PyObject* value = nullptr;
        if (parameter.default_kind == Default::NoneValue) {
            value = Py_None;
        } else if (parameter.default_kind == Default::Text) {
            value = host::constant(parameter.default_text);
        } else {
            continue;
        }
        if (!value || PyList_Append(defaults.get(), value) < 0) {
            return Ref();
        }
    }
    return Ref::steal(PyList_AsTuple(defaults.get()));
}

}  // namespace

bool prepare_method_type()
{
    Ref types = Ref::steal(PyImport_ImportModule("types"));
    if (!types) {
        return false;
    }
    bound_method_type = host::attr(types.get(), "MethodType").release();
    if (!bound_method_type) {
        return false;
    }
    method_type = PyType_FromSpec(&method_spec);
    return method_type != nullptr;
}

Ref make_method(const MethodSpec& spec, const char* class_name)
{
    Ref annotations = make_annotations(spec);
    Ref defaults = make_defaults(spec);
    Ref name = Ref::steal(PyUnicode_FromString(spec.name));
    Ref qualname = Ref::steal(PyUnicode_FromFormat("%s.%s", class_name, spec.name));
    if (!annotations || !defaults || !name || !qualname) {
        return Ref();
    }
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(method_type), Py_tp_alloc));
    Ref object = Ref::steal(allocate(reinterpret_cast<PyTypeObject*>(method_type), 0));
    if (!object) {
        return object;
    }
    MethodObject* method = as_method(object.get());
    method->spec = &spec;
    method->name = name.release();
    method->qualname = qualname.release();
    method->annotations = annotations.release();
    method->defaults = defaults.release();
    return object;
}

}  // namespace core
