#include "stages/text.h"

#include <algorithm>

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

namespace {

bool is_capital(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || c == U'Ç' || c == U'Ğ' || c == U'İ' || c == U'Ö' || c == U'Ş' || c == U'Ü';
}

bool is_turkish_capital(char32_t c)
{
    return c == U'Ç' || c == U'Ğ' || c == U'İ' || c == U'Ö' || c == U'Ş' || c == U'Ü';
}

// What may stand between the words of one heading written in capitals.
bool joins_capital_words(char32_t c) { return c == ' ' || c == '\t' || c == '-' || c == '\'' || c == U'’'; }

// The end of the run of capital words and their joins that starts at `start`;
// `turkish` says whether a letter of the run is one only Turkish writes.
std::size_t capital_run_end(const std::u32string& characters, std::size_t start, bool& turkish)
{
    std::size_t end = start;
    std::size_t last_letter = start;
    turkish = false;
    while (end < characters.size() && (is_capital(characters[end]) || joins_capital_words(characters[end]))) {
        if (is_capital(characters[end])) {
            turkish = turkish || is_turkish_capital(characters[end]);
            last_letter = end + 1;
        }
        ++end;
    }
    return last_letter;
}

// A word bounded by letters of other kinds (Ankara, iPhone) is no capital word.
bool inside_other_word(const std::u32string& characters, std::size_t start, std::size_t end)
{
    auto is_other_letter = [](char32_t c) { return (c >= 'a' && c <= 'z') || c > 0x7f; };
    return (start > 0 && is_other_letter(characters[start - 1]) && !is_capital(characters[start - 1])) ||
           (end < characters.size() && is_other_letter(characters[end]) && !is_capital(characters[end]));
}

// In words written in capitals beside a letter only Turkish has ("ÇAMLIBEL",
// "SORUMLULUĞUN SINIRLANDIRILMASI"), 'I' is the capital of 'ı', which
// str.lower() would write 'i'. True when something was changed.
bool undot_turkish_capitals(std::u32string& characters)
{
    bool changed = false;
    for (std::size_t position = 0; position < characters.size();) {
        if (!is_capital(characters[position])) {
            ++position;
            continue;
        }
        bool turkish = false;
        std::size_t end = capital_run_end(characters, position, turkish);
        if (turkish && !inside_other_word(characters, position, end)) {
            for (std::size_t index = position; index < end; ++index) {
                if (characters[index] == 'I') {
                    characters[index] = U'ı';
                    changed = true;
                }
            }
        }
        position = std::max(end, position + 1);
    }
    return changed;
}

bool has_turkish_capital(PyObject* text)
{
    for (const char* capital : {"\xc3\x87", "\xc4\x9e", "\xc4\xb0", "\xc3\x96", "\xc5\x9e", "\xc3\x9c"}) {
        PyObject* needle = host::constant(capital);
        if (!needle) {
            return false;
        }
        if (PyUnicode_Find(text, needle, 0, PY_SSIZE_T_MAX, 1) >= 0) {
            return true;
        }
    }
    return false;
}

Ref with_turkish_capitals(PyObject* text)
{
    if (!has_turkish_capital(text)) {
        return PyErr_Occurred() ? Ref() : Ref::borrow(text);
    }
    std::u32string characters;
    if (!read_characters(text, characters)) {
        return Ref();
    }
    if (!undot_turkish_capitals(characters)) {
        return Ref::borrow(text);
    }
    // The machine's own byte order, stated, so that a leading U+FEFF is a character and no byte-order mark.
    const char32_t probe = 1;
    int byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? -1 : 1;
    return Ref::steal(PyUnicode_DecodeUTF32(reinterpret_cast<const char*>(characters.data()),
                                            static_cast<Py_ssize_t>(characters.size() * sizeof(char32_t)), nullptr,
                                            &byte_order));
}

}  // namespace

Ref lower_text(PyObject* text)
{
    Ref turkish = with_turkish_capitals(text);
    if (!turkish) {
        return turkish;
    }
    text = turkish.get();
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
