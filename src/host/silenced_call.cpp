#include "host/silenced_call.h"

#include <utility>

#include "host/filtered_stream.h"
#include "pythread.h"

namespace host {

namespace {

struct SharedRedirection {
    PyThread_type_lock lock = nullptr;
    unsigned long owner = 0;  // the thread inside a swap, 0 for none; only touched with the GIL held
    int depth = 0;            // silenced calls under way on all threads
    Ref stdout_redirection;   // the entered context managers, while depth > 0
    Ref stderr_redirection;
    Ref original_stdout;      // sys.stdout and sys.stderr as the first entrant found them
    Ref original_stderr;
};

// Silenced calls under way on this thread (nested ones included).
thread_local int silenced_depth = 0;

// Made once and never destroyed: a process may exit while a daemon thread is
// inside a silenced call, and a static destructor releasing these references
// after the interpreter has finalized aborts the process.
SharedRedirection& shared = *new SharedRedirection;

// The lock is only ever held together with the GIL. A thread that finds it
// taken lets go of the GIL, waits for the lock to come free, lets go of it
// too and tries again once it has the GIL back. The holder may need the GIL to
// finish its swap, and no thread ever sits on the lock while it waits for the
// GIL: the interpreter ends a daemon thread that asks for the GIL at exit,
// and a lock it held then would stay taken for whatever still runs.
void take_lock()
{
    while (!PyThread_acquire_lock(shared.lock, NOWAIT_LOCK)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(shared.lock, WAIT_LOCK);
        PyThread_release_lock(shared.lock);
        Py_END_ALLOW_THREADS
    }
    shared.owner = PyThread_get_thread_ident();
}

void drop_lock()
{
    shared.owner = 0;
    PyThread_release_lock(shared.lock);
}

// True inside this thread's own swap: a signal handler or a finalizer ran
// Python code in the middle of it and called the engine again. Taking the lock
// there would wait for ourselves forever.
bool inside_own_swap() { return shared.lock && shared.owner == PyThread_get_thread_ident(); }

// contextlib.<redirector>(a filtered stream in front of `original`), entered; empty on error.
Ref enter_redirection(const char* redirector, PyObject* original)
{
    Ref stream = filtered_stream(original ? original : Py_None);
    if (!stream) {
        return Ref();
    }
    Ref make_redirection = module_attr("contextlib", redirector);
    if (!make_redirection) {
        return Ref();
    }
    Ref redirection = call(make_redirection.get(), {stream.get()});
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

// Sets sys.stdout and sys.stderr to the streams the first entrant found,
// keeping any pending error.
void set_original_streams()
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (shared.original_stdout) {
        PySys_SetObject("stdout", shared.original_stdout.get());
    }
    if (shared.original_stderr) {
        PySys_SetObject("stderr", shared.original_stderr.get());
    }
    PyErr_Clear();  // only a host out of memory fails to set them; the first error is the one to report
    PyErr_Restore(type, value, traceback);
}

// Puts the streams the first entrant found back in sys, keeping any pending
// error, and lets go of them. Needed where contextlib's own code failed: an
// interrupt can strike inside __enter__ after its swap or inside __exit__
// before its restore, and a with statement would then leave the host writing
// into a dropped buffer for good.
void put_back_originals()
{
    set_original_streams();
    shared.original_stdout = Ref();
    shared.original_stderr = Ref();
}

// The first entrant's swap. False with an error set, the streams as they were.
bool swap_streams()
{
    shared.original_stdout = Ref::borrow(PySys_GetObject("stdout"));
    shared.original_stderr = Ref::borrow(PySys_GetObject("stderr"));
    Ref stdout_redirection = enter_redirection("redirect_stdout", shared.original_stdout.get());
    Ref stderr_redirection =
        stdout_redirection ? enter_redirection("redirect_stderr", shared.original_stderr.get()) : Ref();
    if (!stderr_redirection) {
        if (stdout_redirection) {
            PyObject *type, *value, *traceback;
            PyErr_Fetch(&type, &value, &traceback);
            leave_redirection(stdout_redirection.get());
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
        put_back_originals();
        return false;
    }
    shared.stdout_redirection = std::move(stdout_redirection);
    shared.stderr_redirection = std::move(stderr_redirection);
    return true;
}

// The last one out's restore. False with an error set; the streams are the
// originals either way.
bool restore_streams()
{
    bool left = leave_both(std::move(shared.stdout_redirection), std::move(shared.stderr_redirection));
    if (!left) {
        put_back_originals();
    }
    shared.original_stdout = Ref();
    shared.original_stderr = Ref();
    return left;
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
    return prepare_filtered_streams();
}

bool current_thread_is_silenced() { return silenced_depth > 0; }

namespace {

// 1 when `name` is `package` or the name of a logger below it, 0 when not, -1 on error.
int names_a_logger_of(PyObject* name, PyObject* package, PyObject* package_dot)
{
    int exact = PyUnicode_Compare(name, package);
    if (exact == 0) {
        return 1;
    }
    if (PyErr_Occurred()) {
        return -1;
    }
    Py_ssize_t below = PyUnicode_Tailmatch(name, package_dot, 0, PY_SSIZE_T_MAX, -1);
    return below < 0 ? -1 : int(below);
}

// logger.addFilter(filter) unless logger.filters already holds it.
bool add_filter_once(PyObject* logger, PyObject* filter)
{
    Ref filters = attr(logger, "filters");
    if (!filters) {
        return false;
    }
    int present = PySequence_Contains(filters.get(), filter);
    if (present != 0) {
        return present > 0;
    }
    return bool(call_method(logger, "addFilter", {filter}));
}

}  // namespace

bool filter_package_logs(const char* package)
{
    Ref logging = Ref::steal(PyImport_ImportModule("logging"));
    Ref logger_type = logging ? attr(logging.get(), "Logger") : Ref();
    Ref manager = logger_type ? attr(logger_type.get(), "manager") : Ref();
    Ref known = manager ? attr(manager.get(), "loggerDict") : Ref();
    Ref filter = silenced_thread_log_filter();
    if (!known || !filter) {
        return false;
    }
    Ref package_name = Ref::steal(PyUnicode_FromString(package));
    Ref package_dot = Ref::steal(PyUnicode_FromFormat("%s.", package));
    // A snapshot: another thread may create a logger meanwhile.
    Ref entries = Ref::steal(PyDict_Items(known.get()));
    if (!package_name || !package_dot || !entries) {
        return false;
    }
    for (Py_ssize_t index = 0; index < PyList_Size(entries.get()); ++index) {
        PyObject* entry = PyList_GetItem(entries.get(), index);  // borrowed (name, logger)
        PyObject* name = PyTuple_GetItem(entry, 0);
        PyObject* logger = PyTuple_GetItem(entry, 1);
        int ours = PyUnicode_Check(name) ? names_a_logger_of(name, package_name.get(), package_dot.get()) : 0;
        if (ours < 0) {
            return false;
        }
        // Placeholders stand in the tree for loggers nobody made yet.
        int is_logger = ours ? PyObject_IsInstance(logger, logger_type.get()) : 0;
        if (is_logger < 0 || (is_logger && !add_filter_once(logger, filter.get()))) {
            return false;
        }
    }
    return true;
}

void restore_streams_for_exit()
{
    if (shared.depth > 0) {
        set_original_streams();
    }
}

bool enter_silence()
{
    // A call nested in this thread's own swap leaves the streams to that swap.
    if (inside_own_swap()) {
        ++silenced_depth;
        return true;
    }
    take_lock();
    bool entered = shared.depth > 0 || swap_streams();
    if (entered) {
        ++shared.depth;
        ++silenced_depth;
    }
    drop_lock();
    return entered;
}

bool leave_silence()
{
    --silenced_depth;
    if (inside_own_swap()) {
        return !PyErr_Occurred();
    }
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);

    take_lock();
    bool left = --shared.depth > 0 || restore_streams();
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
