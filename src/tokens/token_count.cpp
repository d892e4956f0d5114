#include "core/method_bodies.h"

namespace tokens {

PyObject* get_encoding_name(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "get_encoding_name");
    return nullptr;
}

PyObject* count_tokens(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "count_tokens");
    return nullptr;
}

}  // namespace tokens
