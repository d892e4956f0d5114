#include "stages/text.h"

namespace stages {

using host::Ref;

Ref lower_text(PyObject* text)
{
    PyObject* dotted_capital_i = host::constant("\xc4\xb0");  // U+0130
    PyObject* plain_i = host::constant("i");
    if (!dotted_capital_i || !plain_i) {
        return Ref();
    }
    Ref undotted = Ref::steal(PyUnicode_Replace(text, dotted_capital_i, plain_i, -1));
    if (!undotted) {
        return undotted;
    }
    return host::call_method(undotted.get(), "lower");
}

Ref strip_text(PyObject* text) { return host::call_method(text, "strip"); }

Ref split_words(PyObject* text) { return Ref::steal(PyUnicode_Split(text, nullptr, -1)); }

Ref call_re(const char* function, std::initializer_list<PyObject*> args)
{
    for (PyObject* arg : args) {
        if (!arg) {
            return Ref();  // a constant that could not be made; its error is pending
        }
    }
    Ref callable = host::module_attr("re", function);
    if (!callable) {
        return callable;
    }
    return host::call(callable.get(), args);
}

PyObject* new_empty_text()
{
    PyObject* empty = host::constant("");
    Py_XINCREF(empty);
    return empty;
}

}  // namespace stages
