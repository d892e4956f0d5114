#include "stages/text.h"

#include <algorithm>
#include <vector>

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

// Letters as words are made of here: ASCII letters and the letters beyond
// ASCII, but not punctuation, symbols or the driver's placeholders.
bool is_letter(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    bool punctuation = c < 0xc0 || (c >= 0x2000 && c <= 0x2bff) || (c >= 0x3000 && c <= 0x303f) ||
                       (c >= 0xfdd0 && c <= 0xfdef) || c == 0xd7 || c == 0xf7;
    return !punctuation;
}

// What may stand between the words of one heading written in capitals.
bool joins_capital_words(char32_t c) { return c == ' ' || c == '\t' || c == '-' || c == U'–'; }

struct Word {
    std::size_t start;
    std::size_t end;
};

std::size_t word_end(const std::u32string& characters, std::size_t start)
{
    std::size_t end = start;
    while (end < characters.size() && is_letter(characters[end])) {
        ++end;
    }
    return end;
}

bool all_capitals(const std::u32string& characters, Word word)
{
    for (std::size_t index = word.start; index < word.end; ++index) {
        if (!is_capital(characters[index])) {
            return false;
        }
    }
    return true;
}

// The words in capitals from `first` on, as long as only joins stand between them.
std::vector<Word> capital_run(const std::u32string& characters, Word first)
{
    std::vector<Word> run{first};
    for (;;) {
        std::size_t next = run.back().end;
        while (next < characters.size() && joins_capital_words(characters[next])) {
            ++next;
        }
        if (next == run.back().end || next >= characters.size() || !is_letter(characters[next])) {
            return run;
        }
        Word word{next, word_end(characters, next)};
        if (!all_capitals(characters, word)) {
            return run;
        }
        run.push_back(word);
    }
}

// The word lower-cased, its capital I written as `capital_i_becomes`.
std::u32string lowered_word(const std::u32string& characters, Word word, char32_t capital_i_becomes)
{
    std::u32string lowered;
    for (std::size_t index = word.start; index < word.end; ++index) {
        char32_t c = characters[index];
        switch (c) {
        case 'I': c = capital_i_becomes; break;
        case U'İ': c = 'i'; break;
        case U'Ç': c = U'ç'; break;
        case U'Ğ': c = U'ğ'; break;
        case U'Ö': c = U'ö'; break;
        case U'Ş': c = U'ş'; break;
        case U'Ü': c = U'ü'; break;
        default: c = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
        }
        lowered.push_back(c);
    }
    return lowered;
}

Ref text_of(const std::u32string& characters)
{
    // The machine's own byte order, stated, so that a leading U+FEFF is a character and no byte-order mark.
    const char32_t probe = 1;
    int byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? -1 : 1;
    return Ref::steal(PyUnicode_DecodeUTF32(reinterpret_cast<const char*>(characters.data()),
                                            static_cast<Py_ssize_t>(characters.size() * sizeof(char32_t)), nullptr,
                                            &byte_order));
}

// 1 when `words` (Turkish words, lower-cased the Turkish way) holds the word
// spelt with ı ("ALICI": alıcı; "API" and "IBAN" are no such words), 0 when
// not, -1 on error.
int turkish_by_its_dotless_i(const std::u32string& characters, Word word, PyObject* words)
{
    Ref dotless = text_of(lowered_word(characters, word, U'ı'));
    return dotless ? PySet_Contains(words, dotless.get()) : -1;
}

bool has_turkish_small_letter(const std::u32string& characters, Word word)
{
    for (std::size_t index = word.start; index < word.end; ++index) {
        char32_t c = characters[index];
        if (c == U'ç' || c == U'ğ' || c == U'ı' || c == U'ö' || c == U'ş' || c == U'ü') {
            return true;
        }
    }
    return false;
}

void undot(std::u32string& characters, Word word)
{
    for (std::size_t index = word.start; index < word.end; ++index) {
        if (characters[index] == 'I') {
            characters[index] = U'ı';
        }
    }
}

bool has_capital_i(const std::u32string& characters, Word word)
{
    return std::find(characters.begin() + word.start, characters.begin() + word.end, U'I') !=
           characters.begin() + word.end;
}

// A run of words in capitals: with a letter only Turkish has ("ÇAMLIBEL",
// "SORUMLULUĞUN SINIRLANDIRILMASI"), every I in it is the capital of ı; without
// one, a word whose ı spelling alone is a Turkish word ("ALICI") is undotted.
// -1 on error, else the index after the run.
long undot_capital_run(std::u32string& characters, const std::vector<Word>& run, PyObject* words)
{
    bool turkish = false;
    for (Word word : run) {
        for (std::size_t index = word.start; index < word.end; ++index) {
            turkish = turkish || is_turkish_capital(characters[index]);
        }
    }
    for (Word word : run) {
        if (!has_capital_i(characters, word)) {
            continue;
        }
        int undotted = turkish ? 1 : words ? turkish_by_its_dotless_i(characters, word, words) : 0;
        if (undotted < 0) {
            return -1;
        }
        if (undotted) {
            undot(characters, word);
        }
    }
    return static_cast<long>(run.back().end);
}

// In Turkish, 'I' is the capital of 'ı', which str.lower() writes 'i'. A word
// in capitals is written with ı where its run of capitals has a letter only
// Turkish has, or where `words` (a set of Turkish words, or NULL) knows it so;
// a word that opens with I is where the rest has a letter only Turkish has
// ("Isı"). False with an error set.
bool undot_turkish_capitals(std::u32string& characters, PyObject* words)
{
    for (std::size_t position = 0; position < characters.size();) {
        bool starts_word = is_letter(characters[position]) && (position == 0 || !is_letter(characters[position - 1]));
        if (!starts_word) {
            ++position;
            continue;
        }
        Word word{position, word_end(characters, position)};
        if (all_capitals(characters, word)) {
            long after = undot_capital_run(characters, capital_run(characters, word), words);
            if (after < 0) {
                return false;
            }
            position = static_cast<std::size_t>(after);
            continue;
        }
        if (characters[position] == 'I' && has_turkish_small_letter(characters, word)) {
            characters[position] = U'ı';  // "Isı", "Iğdır"; "Istanbul" and "Instagram" keep their i
        }
        position = word.end;
    }
    return true;
}

bool has_capital_i_text(PyObject* text)
{
    PyObject* capital_i = host::constant("I");
    return capital_i && PyUnicode_Find(text, capital_i, 0, PY_SSIZE_T_MAX, 1) >= 0;
}

// `text` with its Turkish capital I's undotted (see above).
Ref with_turkish_capitals(PyObject* text, PyObject* words)
{
    if (!has_capital_i_text(text)) {
        return PyErr_Occurred() ? Ref() : Ref::borrow(text);
    }
    std::u32string characters;
    if (!read_characters(text, characters)) {
        return Ref();
    }
    std::u32string original = characters;
    if (!undot_turkish_capitals(characters, words)) {
        return Ref();
    }
    return characters == original ? Ref::borrow(text) : text_of(characters);
}

}  // namespace

Ref lower_text(PyObject* text, PyObject* turkish_words)
{
    Ref turkish = with_turkish_capitals(text, turkish_words);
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
