#include "host/silenced_call.h"

#include "pythread.h"

namespace host {

namespace {

struct SharedRedirection {
    PyThread_type_lock lock = nullptr;
    int depth = 0;           // silenced calls under way on all threads
    Ref stdout_redirection;  // the entered context managers, while depth > 0
    Ref stderr_redirection;
};

SharedRedirection shared;

// Takes the lock without holding the GIL while waiting: the thread that holds
// the lock may need the GIL to finish its swap.
void take_lock()
{
    if (PyThread_acquire_lock(shared.lock, NOWAIT_LOCK)) {
        return;
    }
    Py_BEGIN_ALLOW_THREADS
    PyThread_acquire_lock(shared.lock, WAIT_LOCK);
    Py_END_ALLOW_THREADS
}

void drop_lock() { PyThread_release_lock(shared.lock); }

// contextlib.<redirector>(io.StringIO()), entered; empty on error.
Ref enter_redirection(const char* redirector)
{
    Ref buffer_type = module_attr("io", "StringIO");
    if (!buffer_type) {
        return Ref();
    }
    Ref buffer = call(buffer_type.get(), {});
    if (!buffer) {
        return Ref();
    }
    Ref make_redirection = module_attr("contextlib", redirector);
    if (!make_redirection) {
        return Ref();
    }
    Ref redirection = call(make_redirection.get(), {buffer.get()});
    if (!redirection) {
        return Ref();
    }
    Ref entered = call_method(redirection.get(), "__enter__");
    if (!entered) {
        return Ref();
    }
    return redirection;
}

bool leave_redirection(PyObject* redirection)
{
    return bool(call_method(redirection, "__exit__", {Py_None, Py_None, Py_None}));
}

// Leaves the stderr redirection, then the stdout one, the second also when
// the first raised. False with the first error raised pending.
bool leave_both(Ref stdout_redirection, Ref stderr_redirection)
{
    bool stderr_left = leave_redirection(stderr_redirection.get());
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    bool stdout_left = leave_redirection(stdout_redirection.get());
    if (!stderr_left) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return false;
    }
    return stdout_left;
}

}  // namespace

bool prepare_silenced_calls()
{
    if (!shared.lock) {
        shared.lock = PyThread_allocate_lock();
    }
    if (!shared.lock) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

bool enter_silence()
{
    take_lock();
    if (shared.depth == 0) {
        Ref stdout_redirection = enter_redirection("redirect_stdout");
        if (!stdout_redirection) {
            drop_lock();
            return false;
        }
        Ref stderr_redirection = enter_redirection("redirect_stderr");
        if (!stderr_redirection) {
            PyObject *type, *value, *traceback;
            PyErr_Fetch(&type, &value, &traceback);
            leave_redirection(stdout_redirection.get());
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
            drop_lock();
            return false;
        }
        shared.stdout_redirection = std::move(stdout_redirection);
        shared.stderr_redirection = std::move(stderr_redirection);
    }
    ++shared.depth;
    drop_lock();
    return true;
}

bool leave_silence()
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);

    take_lock();
    bool left = true;
    if (--shared.depth == 0) {
        left = leave_both(std::move(shared.stdout_redirection), std::move(shared.stderr_redirection));
    }
    drop_lock();

    if (!left) {
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return false;
    }
    PyErr_Restore(type, value, traceback);
    return type == nullptr;
}

}  // namespace host
