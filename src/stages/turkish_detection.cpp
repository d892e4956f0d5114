#include "core/method_bodies.h"

namespace stages {

PyObject* is_turkish_prompt(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "is_turkish_prompt");
    return nullptr;
}

}  // namespace stages
