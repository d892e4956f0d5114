// apply_regex_pipeline: runs the rule groups of one mode over a sentence, in
// the dict's order, then folds whitespace runs and strips the ends.
#include "core/method_bodies.h"
#include "host/host.h"

namespace stages {

namespace {

using host::Ref;

// {"flags": re.IGNORECASE}
Ref ignore_case_keywords()
{
    Ref ignore_case = host::module_attr("re", "IGNORECASE");
    if (!ignore_case) {
        return ignore_case;
    }
    Ref keywords = Ref::steal(PyDict_New());
    if (!keywords || !host::set_item(keywords.get(), "flags", ignore_case.get())) {
        return Ref();
    }
    return keywords;
}

// re.sub(pattern, replacement, text, **keywords); keywords may be NULL. re is
// looked up anew each time, so a re replaced in the module namespace is the one used.
Ref substitute(PyObject* pattern, PyObject* replacement, PyObject* text, PyObject* keywords)
{
    Ref sub = host::module_attr("re", "sub");
    if (!sub) {
        return sub;
    }
    return host::call(sub.get(), {pattern, replacement, text}, keywords);
}

// group_data[key], as a subscript does (any mapping or sequence may be handed in).
Ref group_entry(PyObject* group_data, const char* key)
{
    PyObject* name = host::constant(key);
    if (!name) {
        return Ref();
    }
    return Ref::steal(PyObject_GetItem(group_data, name));
}

// re.sub(group_data["pattern"], group_data["replace"], text, flags=re.IGNORECASE).
// The keyword dict is made on the first group, once its two entries are read, and
// then serves every later group of the same sentence: re.sub only reads it.
Ref apply_group(PyObject* group_data, PyObject* text, Ref& keywords)
{
    Ref pattern = group_entry(group_data, "pattern");
    if (!pattern) {
        return pattern;
    }
    Ref replacement = group_entry(group_data, "replace");
    if (!replacement) {
        return replacement;
    }
    if (!keywords) {
        keywords = ignore_case_keywords();
        if (!keywords) {
            return Ref();
        }
    }
    return substitute(pattern.get(), replacement.get(), text, keywords.get());
}

// Walks patterns_dict.items(), so that a dict changed while a group is read
// fails as a Python loop over it would.
Ref apply_groups(PyObject* patterns, PyObject* sentence)
{
    Ref items = host::call_method(patterns, "items");
    if (!items) {
        return items;
    }
    Ref iterator = Ref::steal(PyObject_GetIter(items.get()));
    if (!iterator) {
        return iterator;
    }
    Ref cleaned = Ref::borrow(sentence);
    Ref keywords;  // {"flags": re.IGNORECASE}, made by the first group
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        PyObject* group_data = PyTuple_GetItem(item.get(), 1);
        if (!group_data) {
            return Ref();
        }
        cleaned = apply_group(group_data, cleaned.get(), keywords);
        if (!cleaned) {
            return cleaned;
        }
    }
    if (PyErr_Occurred()) {
        return Ref();
    }
    return cleaned;
}

// re.sub(r"\s+", " ", text).strip()
Ref fold_whitespace(PyObject* text)
{
    PyObject* whitespace_run = host::constant("\\s+");
    PyObject* space = host::constant(" ");
    if (!whitespace_run || !space) {
        return Ref();
    }
    Ref folded = substitute(whitespace_run, space, text, nullptr);
    if (!folded) {
        return folded;
    }
    return host::call_method(folded.get(), "strip");
}

}  // namespace

PyObject* apply_regex_pipeline(PyObject*, PyObject* const* arguments)
{
    PyObject* sentence = arguments[0];
    PyObject* patterns = arguments[1];
    if (host::length(sentence) == 0) {
        return host::text("", 0).release();
    }
    Ref cleaned = apply_groups(patterns, sentence);
    if (!cleaned) {
        return nullptr;
    }
    return fold_whitespace(cleaned.get()).release();
}

}  // namespace stages
