#include "host/filtered_stream.h"

#include "host/host.h"
#include "host/silenced_call.h"

namespace host {

namespace {

struct FilteredStream {
    PyObject_HEAD
    PyObject* target;  // owned: the stream in place when the silenced calls began, or None
};

PyObject* stream_type = nullptr;  // made once, kept for the life of the process

FilteredStream* as_stream(PyObject* self) { return reinterpret_cast<FilteredStream*>(self); }

// True when a write through this stream must be dropped.
bool drops_writes(PyObject* self)
{
    return current_thread_is_silenced() || as_stream(self)->target == Py_None;
}

// write(text): the number of characters, as a text stream answers.
PyObject* stream_write(PyObject* self, PyObject* text)
{
    if (drops_writes(self)) {
        Py_ssize_t length = PyObject_Length(text);
        return length < 0 ? nullptr : PyLong_FromSsize_t(length);
    }
    return call_method(as_stream(self)->target, "write", {text}).release();
}

PyObject* stream_writelines(PyObject* self, PyObject* lines)
{
    if (drops_writes(self)) {
        Py_RETURN_NONE;
    }
    return call_method(as_stream(self)->target, "writelines", {lines}).release();
}

PyObject* stream_flush(PyObject* self, PyObject*)
{
    if (as_stream(self)->target == Py_None) {
        Py_RETURN_NONE;
    }
    return call_method(as_stream(self)->target, "flush").release();
}

// Every other attribute (encoding, isatty, fileno, buffer, ...) is the target's.
PyObject* stream_getattro(PyObject* self, PyObject* name)
{
    PyObject* own = PyObject_GenericGetAttr(self, name);
    if (own || !PyErr_ExceptionMatches(PyExc_AttributeError)) {
        return own;
    }
    PyErr_Clear();
    return PyObject_GetAttr(as_stream(self)->target, name);
}

void stream_dealloc(PyObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(as_stream(self)->target);
    auto free_memory = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_memory(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));  // instances of a heap type hold their type
}

PyMethodDef stream_methods[] = {
    {"write", stream_write, METH_O, nullptr},
    {"writelines", stream_writelines, METH_O, nullptr},
    {"flush", stream_flush, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot stream_slots[] = {
    {Py_tp_methods, stream_methods},
    {Py_tp_getattro, reinterpret_cast<void*>(stream_getattro)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_instantiation)},
    {0, nullptr},
};

PyType_Spec stream_spec = {
    "kvr.core.FilteredStream", sizeof(FilteredStream), 0, Py_TPFLAGS_DEFAULT, stream_slots,
};

// The log filter: False (drop) for a record made on a silenced thread.
PyObject* filter_record(PyObject*, PyObject*)
{
    return PyBool_FromLong(!current_thread_is_silenced());
}

PyMethodDef log_filter = {"kvr_silenced_thread_filter", filter_record, METH_O, nullptr};

}  // namespace

bool prepare_filtered_streams()
{
    if (!stream_type) {
        stream_type = PyType_FromSpec(&stream_spec);
    }
    return stream_type != nullptr;
}

Ref filtered_stream(PyObject* target)
{
    auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(stream_type),
                                                                 Py_tp_alloc));
    Ref stream = Ref::steal(allocate(reinterpret_cast<PyTypeObject*>(stream_type), 0));
    if (stream) {
        Py_INCREF(target);
        as_stream(stream.get())->target = target;
    }
    return stream;
}

Ref silenced_thread_log_filter()
{
    static PyObject* made = nullptr;  // one filter, so that adding it twice is seen as the same
    if (!made) {
        made = PyCFunction_NewEx(&log_filter, nullptr, nullptr);
    }
    return Ref::borrow(made);
}

}  // namespace host
