#include "core/method_bodies.h"

namespace stages {

PyObject* apply_pure_stopwords_filter(PyObject*, PyObject* const*)
{
    PyErr_SetString(PyExc_NotImplementedError, "apply_pure_stopwords_filter");
    return nullptr;
}

}  // namespace stages
