/*
 * Splits a prompt at blank lines and line-ending colons, then tests whether its first or last
 * paragraph is a short request beside a long enough document. A separate function derives a
 * configuration for the document by dropping the pattern groups scoped to requests. Both work on
 * Python objects and report failure through -1 or an empty Ref.
 */
#include "optimize/prompt_parts.h"

#include "host/host.h"
#include "stages/text.h"

#include <utility>

namespace optimize {

namespace {

using host::Ref;

// A request is one paragraph of at most this many characters; a document
// beside it has at least this many.
constexpr Py_ssize_t request_limit = 400;
constexpr Py_ssize_t document_minimum = 300;

// Paragraphs end at a blank line, and a request's line at a colon ending it
// ("Şu e-postaya cevap yaz:\nMerhaba, ...").
constexpr const char* blank_line = "\\n[ \\t\\r]*\\n|(?<=:)[ \\t\\r]*\\n";

Py_ssize_t stripped_length(PyObject* text)
{
    Ref stripped = stages::strip_text(text);
    return stripped ? host::length(stripped.get()) : -1;
}

// "\n\n".join(paragraphs[start:end])
Ref joined_paragraphs(PyObject* paragraphs, Py_ssize_t start, Py_ssize_t end)
{
    Ref slice = Ref::steal(PyList_GetSlice(paragraphs, start, end));
    return slice ? host::join("\n\n", slice.get()) : Ref();
}

// 1 when `request` is short and `document` long enough, 0 when not, -1 on error.
int fits(PyObject* request, PyObject* document)
{
    Py_ssize_t request_length = stripped_length(request);
    Py_ssize_t document_length = stripped_length(document);
    if (request_length < 0 || document_length < 0) {
        return -1;
    }
    // Lengths are taken after stripping, so an empty first paragraph, as when the text opens with
    // a blank line, gives 0 rather than a request.
    return request_length > 0 && request_length <= request_limit && document_length >= document_minimum;
}

int scoped_to_request(PyObject* group)
{
    if (!PyDict_Check(group)) {
        return 0;
    }
    PyObject* scope = PyDict_GetItemString(group, "scope");  // borrowed
    if (!scope) {
        return 0;
    }
    PyObject* request = host::constant("request");
    return request ? PyObject_RichCompareBool(scope, request, Py_EQ) : -1;
}

}  // namespace

int split_request_and_document(PyObject* text, PromptParts& parts)
{
    // The pattern has no capturing group, so the list holds paragraphs only, and its lookbehind
    // leaves the colon in the request.
    Ref paragraphs = stages::call_re("split", {host::constant(blank_line), text});
    if (!paragraphs) {
        return -1;
    }
    Py_ssize_t count = PyList_Size(paragraphs.get());
    if (count < 2) {
        return count < 0 ? -1 : 0;
    }
    PyObject* first = PyList_GetItem(paragraphs.get(), 0);  // borrowed
    // Rejoining puts a blank line at every break, even where a colon and a single newline stood.
    Ref rest = joined_paragraphs(paragraphs.get(), 1, count);
    int found = rest ? fits(first, rest.get()) : -1;
    if (found != 0) {
        parts = {Ref::borrow(first), std::move(rest), true};
        return found;
    }
    // Reached only when the first paragraph does not fit, so the first wins if both would.
    // Paragraphs of 500 and 40 characters end up here: 500 exceeds 400, then 40 beside 500 fits.
    PyObject* last = PyList_GetItem(paragraphs.get(), count - 1);  // borrowed
    Ref before = joined_paragraphs(paragraphs.get(), 0, count - 1);
    found = before ? fits(last, before.get()) : -1;
    if (found == 1) {
        parts = {Ref::borrow(last), std::move(before), false};
    }
    return found;
}

Ref document_configuration(PyObject* config)
{
    PyObject* patterns = PyDict_GetItemString(config, "patterns");  // borrowed
    // The copy is shallow and still shares "patterns" with `config`, hence the filtering into a
    // new dictionary.
    Ref copy = Ref::steal(PyDict_Copy(config));
    if (!copy || !patterns || !PyDict_Check(patterns)) {
        return copy;
    }
    Ref kept = Ref::steal(PyDict_New());
    if (!kept) {
        return kept;
    }
    PyObject* name = nullptr;
    PyObject* group = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(patterns, &position, &name, &group)) {
        int request_only = scoped_to_request(group);
        // The error test comes first because -1 would otherwise count as true and silently drop
        // the group.
        if (request_only < 0 || (!request_only && PyDict_SetItem(kept.get(), name, group) < 0)) {
            return Ref();
        }
    }
    if (!host::set_item(copy.get(), "patterns", kept.get())) {
        return Ref();
    }
    return copy;
}

}  // namespace optimize
