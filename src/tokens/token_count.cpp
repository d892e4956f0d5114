// _get_encoding_name and count_tokens: model names to tiktoken encodings, and
// token counts with one silent retry under the fallback encoding.
#include "core/method_bodies.h"
#include "host/host.h"

namespace tokens {

namespace {

using host::Ref;

constexpr const char* fallback_encoding = "cl100k_base";

// {"disallowed_special": ()}: text that spells a special token ("<|endoftext|>")
// is counted as the ordinary text it is, as the APIs bill it, instead of
// being refused.
Ref ordinary_text_keywords()
{
    Ref keywords = Ref::steal(PyDict_New());
    Ref nothing = Ref::steal(PyTuple_New(0));
    if (!keywords || !nothing || !host::set_item(keywords.get(), "disallowed_special", nothing.get())) {
        return Ref();
    }
    return keywords;
}

// len(tiktoken.get_encoding(encoding_name).encode(text, disallowed_special=()))
Ref encoded_length(PyObject* encoding_name, PyObject* text)
{
    Ref get_encoding = host::module_attr("tiktoken", "get_encoding");
    if (!get_encoding) {
        return get_encoding;
    }
    Ref encoding = host::call(get_encoding.get(), {encoding_name});
    if (!encoding) {
        return encoding;
    }
    Ref encode = host::attr(encoding.get(), "encode");
    if (!encode) {
        return encode;
    }
    Ref keywords = ordinary_text_keywords();
    if (!keywords) {
        return keywords;
    }
    Ref tokens = host::call(encode.get(), {text}, keywords.get());
    if (!tokens) {
        return tokens;
    }
    Py_ssize_t count = PyObject_Length(tokens.get());
    if (count < 0) {
        return Ref();
    }
    return Ref::steal(PyLong_FromSsize_t(count));
}

}  // namespace

PyObject* get_encoding_name(PyObject* engine, PyObject* const* arguments)
{
    Ref model_name = Ref::borrow(arguments[0]);
    if (model_name.get() == Py_None || host::length(model_name.get()) == 0) {
        model_name = host::attr(engine, "default_model");
        if (!model_name) {
            return nullptr;
        }
    }
    Ref lowered = host::call_method(model_name.get(), "lower");
    if (!lowered) {
        return nullptr;
    }
    Ref model_lower = host::call_method(lowered.get(), "strip");
    if (!model_lower) {
        return nullptr;  // checked first: a lookup made with an error pending may clear it
    }
    Ref encodings = host::attr(engine, "model_encoding_map");
    if (!encodings) {
        return nullptr;
    }
    int known = PySequence_Contains(encodings.get(), model_lower.get());
    if (known < 0) {
        return nullptr;
    }
    if (known) {
        return PyObject_GetItem(encodings.get(), model_lower.get());
    }
    return Ref::borrow(host::constant(fallback_encoding)).release();
}

PyObject* count_tokens(PyObject* engine, PyObject* const* arguments)
{
    PyObject* text = arguments[0];
    PyObject* model_name = arguments[1];
    if (host::length(text) == 0) {
        return PyLong_FromLong(0);
    }
    Ref encoding_name = host::call_method(engine, "_get_encoding_name", {model_name});
    if (!encoding_name) {
        return nullptr;
    }
    Ref count = encoded_length(encoding_name.get(), text);
    if (count) {
        return count.release();
    }
    if (!host::pending_error_is_exception()) {
        return nullptr;
    }
    PyErr_Clear();
    return encoded_length(host::constant(fallback_encoding), text).release();
}

}  // namespace tokens
