// Ref owns one strong reference to a host object.
//
// A Ref is made only by an explicit steal (taking over a new reference) or
// borrow (adding a reference of its own), can be moved but not copied, and
// releases its reference when it goes out of scope, so every early return on
// an error path is leak-free.
#pragma once

#include <atomic>

#include "host/python.h"

namespace host {

// Set when the host begins to exit (see watch_exit in host.h); from then on a
// Ref going out of scope lets go of nothing. On CPython before 3.14 a daemon
// thread that asks for the GIL while the interpreter finalizes is ended with
// pthread_exit, whose unwinding runs the destructors of the C++ frames still
// on its stack: releasing references there, without the GIL and while the
// main thread tears the interpreter down, crashes the process. A reference
// kept at exit costs nothing.
inline std::atomic<bool> exiting{false};

class Ref {
public:
    Ref() = default;

    // Takes over a new reference (may be NULL, e.g. from a failed call).
    static Ref steal(PyObject* object) { return Ref(object); }

    // Adds a reference of its own to a borrowed object (may be NULL).
    static Ref borrow(PyObject* object)
    {
        Py_XINCREF(object);
        return Ref(object);
    }

    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            PyObject* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    ~Ref()
    {
        if (!exiting.load(std::memory_order_relaxed)) {
            Py_XDECREF(object_);
        }
    }

    PyObject* get() const { return object_; }

    // A second owner of the same object.
    Ref share() const { return borrow(object_); }

    // Hands the reference to the caller (typically as a return value to the host).
    PyObject* release()
    {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }

    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit Ref(PyObject* object) : object_(object) {}

    PyObject* object_ = nullptr;
};

}  // namespace host
