#include "core/method_bodies.h"

namespace optimize {

PyObject* get_mode_configuration(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "get_mode_configuration");
    return nullptr;
}

}  // namespace optimize
