// apply_pure_stopwords_filter: drops the words of a sentence whose lower-case
// form is a stopword, keeping every other word as it was written.
#include "core/method_bodies.h"
#include "stages/text.h"

namespace stages {

namespace {

using host::Ref;

// The words of `words` (a list of str) that are not stopwords, in order.
Ref words_kept(PyObject* words, PyObject* stopwords)
{
    Ref kept = Ref::steal(PyList_New(0));
    if (!kept) {
        return kept;
    }
    Py_ssize_t count = PyList_Size(words);
    for (Py_ssize_t index = 0; index < count; ++index) {
        PyObject* word = PyList_GetItem(words, index);  // borrowed
        Ref lowered = lower_text(word);
        if (!lowered) {
            return Ref();
        }
        int is_stopword = PySet_Contains(stopwords, lowered.get());
        if (is_stopword < 0 || (!is_stopword && PyList_Append(kept.get(), word) < 0)) {
            return Ref();
        }
    }
    return kept;
}

}  // namespace

PyObject* apply_pure_stopwords_filter(PyObject*, PyObject* const* arguments)
{
    PyObject* sentence = arguments[0];
    PyObject* stopwords = arguments[1];
    if (host::length(sentence) == 0) {
        return new_empty_text();
    }
    Ref stripped = strip_text(sentence);
    if (!stripped) {
        return nullptr;
    }
    if (host::length(stripped.get()) == 0) {
        return new_empty_text();
    }
    Ref words = split_words(sentence);
    if (!words) {
        return nullptr;
    }
    Ref kept = words_kept(words.get(), stopwords);
    PyObject* space = host::constant(" ");
    if (!kept || !space) {
        return nullptr;
    }
    Ref joined = Ref::steal(PyUnicode_Join(space, kept.get()));
    if (!joined) {
        return nullptr;
    }
    return strip_text(joined.get()).release();
}

}  // namespace stages
