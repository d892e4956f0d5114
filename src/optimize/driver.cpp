#include "core/method_bodies.h"

namespace optimize {

PyObject* optimize_prompt(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "optimize_prompt");
    return nullptr;
}

}  // namespace optimize
