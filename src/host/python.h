// Every source includes the host's API through this header, so that no file
// can be compiled against anything but the 3.8 stable ABI.
#pragma once

#ifndef Py_LIMITED_API
#error "kvr is built against the limited API: define Py_LIMITED_API=0x03080000"
#elif Py_LIMITED_API != 0x03080000
#error "kvr targets exactly the 3.8 stable ABI (Py_LIMITED_API=0x03080000)"
#endif

#define PY_SSIZE_T_CLEAN
#include <Python.h>
