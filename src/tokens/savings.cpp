#include "core/method_bodies.h"

namespace tokens {

PyObject* calculate_savings(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "calculate_savings");
    return nullptr;
}

}  // namespace tokens
