// calculate_savings: the savings record of an optimisation.
#include "core/method_bodies.h"
#include "host/host.h"

namespace tokens {

namespace {

using host::Ref;

// round(value, 2) with the host's builtin: correctly rounded from the exact
// binary value, ties to even.
Ref round_two_digits(double value)
{
    Ref number = Ref::steal(PyFloat_FromDouble(value));
    Ref digits = Ref::steal(PyLong_FromLong(2));
    if (!number || !digits) {
        return Ref();
    }
    Ref round = host::builtin("round");
    if (!round) {
        return round;
    }
    return host::call(round.get(), {number.get(), digits.get()});
}

// saved / raw as the double nearest to the exact quotient, then times 100:
// dividing first matters (160 raw, 137 optimised gives 14.37, not 14.38).
Ref savings_percentage(PyObject* saved_tokens, PyObject* raw_tokens)
{
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero) {
        return zero;
    }
    int positive = PyObject_RichCompareBool(raw_tokens, zero.get(), Py_GT);
    if (positive < 0) {
        return Ref();
    }
    if (!positive) {
        return Ref::steal(PyFloat_FromDouble(0.0));
    }
    Ref quotient = Ref::steal(PyNumber_TrueDivide(saved_tokens, raw_tokens));
    if (!quotient) {
        return quotient;
    }
    double fraction = PyFloat_AsDouble(quotient.get());
    if (fraction == -1.0 && PyErr_Occurred()) {
        return Ref();
    }
    return round_two_digits(fraction * 100.0);
}

}  // namespace

PyObject* calculate_savings(PyObject* engine, PyObject* const* arguments)
{
    PyObject* raw_text = arguments[0];
    PyObject* optimized_text = arguments[1];
    PyObject* model_name = arguments[2];
    Ref raw_tokens = host::call_method(engine, "count_tokens", {raw_text, model_name});
    if (!raw_tokens) {
        return nullptr;
    }
    Ref optimized_tokens = host::call_method(engine, "count_tokens", {optimized_text, model_name});
    if (!optimized_tokens) {
        return nullptr;
    }
    Ref saved_tokens = Ref::steal(PyNumber_Subtract(raw_tokens.get(), optimized_tokens.get()));
    if (!saved_tokens) {
        return nullptr;
    }
    Ref percentage = savings_percentage(saved_tokens.get(), raw_tokens.get());
    Ref record = Ref::steal(PyDict_New());
    if (!percentage || !record) {
        return nullptr;
    }
    if (!host::set_item(record.get(), "raw_tokens", raw_tokens.get()) ||
        !host::set_item(record.get(), "optimized_tokens", optimized_tokens.get()) ||
        !host::set_item(record.get(), "saved_tokens", saved_tokens.get()) ||
        !host::set_item(record.get(), "savings_percentage", percentage.get())) {
        return nullptr;
    }
    return record.release();
}

}  // namespace tokens
