#include "stages/text.h"

#include <unordered_map>

namespace stages {

using host::Ref;

namespace {

bool is_ascii_space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

bool is_ascii_word(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// What the host says a non-ASCII character is, asked once per character of a prompt.
class HostCharacterClasses {
public:
    // -1 on error.
    int classes_of(char32_t character)
    {
        auto known = answers_.find(character);
        if (known != answers_.end()) {
            return known->second;
        }
        Ref single = Ref::steal(PyUnicode_FromOrdinal(static_cast<int>(character)));
        if (!single) {
            return -1;
        }
        int word = ask(single.get(), "isalnum");
        int space = word < 0 ? -1 : ask(single.get(), "isspace");
        if (space < 0) {
            return -1;
        }
        int classes = (word ? ClassifiedText::word : 0) | (space ? ClassifiedText::space : 0);
        answers_.emplace(character, classes);
        return classes;
    }

private:
    static int ask(PyObject* single, const char* method)
    {
        Ref answer = host::call_method(single, method);
        return answer ? host::truth(answer.get()) : -1;
    }

    std::unordered_map<char32_t, int> answers_;
};

bool classify(ClassifiedText& text)
{
    HostCharacterClasses host_classes;
    text.classes.resize(text.characters.size());
    for (std::size_t position = 0; position < text.characters.size(); ++position) {
        char32_t c = text.characters[position];
        int classes;
        if (c < 128) {
            classes = (is_ascii_word(c) ? ClassifiedText::word : 0) | (is_ascii_space(c) ? ClassifiedText::space : 0);
        } else {
            classes = host_classes.classes_of(c);
            if (classes < 0) {
                return false;
            }
        }
        text.classes[position] = static_cast<unsigned char>(classes);
    }
    return true;
}

}  // namespace

bool read_characters(PyObject* text, std::u32string& characters)
{
    Py_ssize_t length = host::length(text);
    if (length < 0) {
        return false;
    }
    Py_UCS4* copy = PyUnicode_AsUCS4Copy(text);
    if (!copy) {
        return false;
    }
    characters.assign(copy, copy + length);
    PyMem_Free(copy);
    return true;
}


bool classify_text(PyObject* text, ClassifiedText& classified)
{
    return read_characters(text, classified.characters) && classify(classified);
}

Ref lower_text(PyObject* text)
{
    PyObject* dotted_capital_i = host::constant("\xc4\xb0");  // U+0130
    PyObject* plain_i = host::constant("i");
    if (!dotted_capital_i || !plain_i) {
        return Ref();
    }
    Ref undotted = Ref::steal(PyUnicode_Replace(text, dotted_capital_i, plain_i, -1));
    if (!undotted) {
        return undotted;
    }
    return host::call_method(undotted.get(), "lower");
}

Ref strip_text(PyObject* text) { return host::call_method(text, "strip"); }

Ref split_words(PyObject* text) { return Ref::steal(PyUnicode_Split(text, nullptr, -1)); }

Ref call_re(const char* function, std::initializer_list<PyObject*> args)
{
    for (PyObject* arg : args) {
        if (!arg) {
            return Ref();  // a constant that could not be made; its error is pending
        }
    }
    Ref callable = host::module_attr("re", function);
    if (!callable) {
        return callable;
    }
    return host::call(callable.get(), args);
}

PyObject* new_empty_text()
{
    PyObject* empty = host::constant("");
    Py_XINCREF(empty);
    return empty;
}

}  // namespace stages
