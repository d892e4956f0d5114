#include "core/method_bodies.h"

namespace stages {

PyObject* split_into_sentences(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "split_into_sentences");
    return nullptr;
}

PyObject* normalize_sentence(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "normalize_sentence");
    return nullptr;
}

}  // namespace stages
