#include "core/method_bodies.h"

namespace stages {

PyObject* apply_regex_pipeline(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "apply_regex_pipeline");
    return nullptr;
}

}  // namespace stages
