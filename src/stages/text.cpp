#include "stages/text.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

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

bool is_turkish_capital_letter(char32_t c)
{
    return c == U'Ç' || c == U'Ğ' || c == U'İ' || c == U'Ö' || c == U'Ş' || c == U'Ü';
}

bool is_capital_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || is_turkish_capital_letter(c); }

bool is_turkish_small_letter(char32_t c)
{
    return c == U'ç' || c == U'ğ' || c == U'ı' || c == U'ö' || c == U'ş' || c == U'ü';
}

bool is_small_letter(char32_t c) { return (c >= 'a' && c <= 'z') || is_turkish_small_letter(c); }

char32_t small_letter(char32_t c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 'a';
    }
    switch (c) {
    case U'Ç': return U'ç';
    case U'Ğ': return U'ğ';
    case U'İ': return U'i';
    case U'Ö': return U'ö';
    case U'Ş': return U'ş';
    case U'Ü': return U'ü';
    default: return c;
    }
}

namespace {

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

std::u32string::const_iterator begin_of(const std::u32string& characters, Word word)
{
    return characters.begin() + static_cast<std::ptrdiff_t>(word.start);
}

std::u32string::const_iterator end_of(const std::u32string& characters, Word word)
{
    return characters.begin() + static_cast<std::ptrdiff_t>(word.end);
}

bool all_capitals(const std::u32string& characters, Word word)
{
    return std::all_of(begin_of(characters, word), end_of(characters, word), is_capital_letter);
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

// 1 when `words` (Turkish words, lower-cased the Turkish way) holds the word
// spelt with ı ("ALICI": alıcı; "API" and "IBAN" are no such words), 0 when
// not, -1 on error.
int turkish_by_its_dotless_i(const std::u32string& characters, Word word, PyObject* words)
{
    Ref dotless = text_of(small_letters(characters.substr(word.start, word.end - word.start), U'ı'));
    return dotless ? PySet_Contains(words, dotless.get()) : -1;
}

bool has_turkish_small_letter(const std::u32string& characters, Word word)
{
    return std::any_of(begin_of(characters, word), end_of(characters, word), is_turkish_small_letter);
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
    return std::find(begin_of(characters, word), end_of(characters, word), U'I') != end_of(characters, word);
}

bool has_turkish_capital(const std::u32string& characters, Word word)
{
    return std::any_of(begin_of(characters, word), end_of(characters, word), is_turkish_capital_letter);
}

// An acronym standing alone ("ISO 9001", "RS485, CAN", "GDP nedir"): two to
// four capitals of ASCII and no other word in capitals beside it, or a single
// capital with a suffix after its apostrophe, a name ("X'te paylaş"). It stays
// as written: lower-cased, "CAN" reads as the word "can", "x'te" as a
// placeholder, and "gdp" costs more tokens than "GDP".
bool is_acronym(const std::u32string& characters, const std::vector<Word>& run)
{
    Word word = run.front();
    std::size_t length = word.end - word.start;
    bool suffixed = word.end < characters.size() && is_apostrophe(characters[word.end]);
    return run.size() == 1 && length <= 4 && (length >= 2 || suffixed);
}

// A single capital standing for a unit: after a number and a blank ("16 A", "48 V") or after a
// degree sign ("8°C"). Lower-cased, it is another unit or none.
bool is_unit_letter(const std::u32string& characters, const std::vector<Word>& run)
{
    Word word = run.front();
    if (run.size() != 1 || word.end - word.start != 1 || word.start == 0) {
        return false;
    }
    bool digit_after = word.end < characters.size() && characters[word.end] >= '0' && characters[word.end] <= '9';
    char32_t before = characters[word.start - 1];
    bool after_number = before == ' ' && word.start >= 2 && characters[word.start - 2] >= '0' &&
                        characters[word.start - 2] <= '9';
    return !digit_after && (after_number || before == U'°');
}

// The vowels of the word, its capital I aside, are back vowels only (A, O, U): Turkish vowel
// harmony then makes its I a dotless ı ("AYIPLI", "DAVACI"), where "INVERTER" keeps its i.
bool has_back_vowels_only(const std::u32string& characters, Word word)
{
    bool back = false;
    for (std::size_t index = word.start; index < word.end; ++index) {
        char32_t c = characters[index];
        if (c == 'E' || c == U'İ' || c == U'Ö' || c == U'Ü') {
            return false;
        }
        back = back || c == 'A' || c == 'O' || c == 'U';
    }
    return back;
}

// A word of the run has a Turkish capital (Ç, Ğ, İ, Ö, Ş, Ü): the heading is written in
// Turkish capitals, and their I is the capital of ı.
bool in_turkish_capitals(const std::u32string& characters, const std::vector<Word>& run)
{
    return std::any_of(run.begin(), run.end(), [&](Word word) { return has_turkish_capital(characters, word); });
}

bool ascii_only(const std::u32string& characters, Word word)
{
    return std::all_of(begin_of(characters, word), end_of(characters, word), [](char32_t c) { return c <= 0x7f; });
}

// The words of a run in capitals: an I is the capital of ı in a word with a
// letter only Turkish has ("TUTANAĞI"), in one that `words` knows spelt with ı
// ("TOPLANTI", "ALICI"), and, in a heading written in Turkish capitals, in one
// whose vowels are back vowels ("AYIPLI ÜRÜN"); "INVERTER", "HORIZON EUROPE" and
// "IBAN" keep their i. A lone acronym or a unit's letter is recorded in `kept`.
// -1 on error, else the index after the run.
long undot_capital_run(std::u32string& characters, const std::vector<Word>& run, PyObject* words,
                       std::vector<Word>& kept)
{
    if ((is_acronym(characters, run) && ascii_only(characters, run.front())) || is_unit_letter(characters, run)) {
        kept.push_back(run.front());
        return static_cast<long>(run.back().end);
    }
    bool turkish_capitals = in_turkish_capitals(characters, run);
    for (Word word : run) {
        if (!has_capital_i(characters, word)) {
            continue;
        }
        int undotted = has_turkish_capital(characters, word) ? 1
                       : words                              ? turkish_by_its_dotless_i(characters, word, words)
                                                            : 0;
        if (undotted < 0) {
            return -1;
        }
        undotted = undotted || (turkish_capitals && has_back_vowels_only(characters, word));
        if (undotted) {
            undot(characters, word);
        }
    }
    return static_cast<long>(run.back().end);
}

// In Turkish, 'I' is the capital of 'ı', which str.lower() writes 'i'. Words
// in capitals get their ı (see undot_capital_run), and so does a word that
// opens with I when the rest has a letter only Turkish has ("Isı"). Lone
// acronyms go into `kept`, to stay as written. False with an error set.
bool undot_turkish_capitals(std::u32string& characters, PyObject* words, std::vector<Word>& kept)
{
    for (std::size_t position = 0; position < characters.size();) {
        bool starts_word = is_letter(characters[position]) && (position == 0 || !is_letter(characters[position - 1]));
        if (!starts_word) {
            ++position;
            continue;
        }
        Word word{position, word_end(characters, position)};
        if (all_capitals(characters, word)) {
            long after = undot_capital_run(characters, capital_run(characters, word), words, kept);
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

// str.lower() with a capital dotted 'İ' written as a plain 'i' first.
Ref host_lower(PyObject* text)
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

// The lower-casing of `characters`, the words in `kept` as written.
Ref lowered_keeping(const std::u32string& characters, const std::vector<Word>& kept)
{
    Ref pieces = Ref::steal(PyList_New(0));
    if (!pieces) {
        return pieces;
    }
    std::size_t from = 0;
    for (std::size_t index = 0; index <= kept.size(); ++index) {
        std::size_t to = index < kept.size() ? kept[index].start : characters.size();
        Ref piece = text_of(characters.substr(from, to - from));
        Ref lowered = piece ? host_lower(piece.get()) : Ref();
        if (!lowered || PyList_Append(pieces.get(), lowered.get()) < 0) {
            return Ref();
        }
        if (index < kept.size()) {
            Ref as_written = text_of(characters.substr(to, kept[index].end - to));
            if (!as_written || PyList_Append(pieces.get(), as_written.get()) < 0) {
                return Ref();
            }
            from = kept[index].end;
        }
    }
    return host::join("", pieces.get());
}

// True when `characters` has two capitals of ASCII in a row, one before an
// apostrophe, a capital I, or a capital after a degree sign or a number and a
// blank: only then can a word be an acronym, a unit or want its ı.
bool may_hold_capital_words(const std::u32string& characters)
{
    char32_t two_before = 0;
    char32_t before = 0;
    for (char32_t c : characters) {
        bool capital = c >= 'A' && c <= 'Z';
        bool after_capital = before >= 'A' && before <= 'Z';
        bool after_number = before == ' ' && two_before >= '0' && two_before <= '9';
        if (c == 'I' || (after_capital && (capital || is_apostrophe(c))) ||
            (capital && (before == U'°' || after_number))) {
            return true;
        }
        two_before = before;
        before = c;
    }
    return false;
}

}  // namespace

std::u32string small_letters(const std::u32string& word, char32_t capital_i_becomes)
{
    std::u32string small;
    for (char32_t c : word) {
        small.push_back(c == 'I' ? capital_i_becomes : small_letter(c));
    }
    return small;
}

bool is_apostrophe(char32_t c) { return c == '\'' || c == U'’'; }

Ref text_of(const std::u32string& characters)
{
    // The machine's own byte order, stated, so that a leading U+FEFF is a character and no byte-order mark.
    const char32_t probe = 1;
    int byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? -1 : 1;
    // A str may hold lone surrogates; "surrogatepass" gives them back as they were.
    return Ref::steal(PyUnicode_DecodeUTF32(reinterpret_cast<const char*>(characters.data()),
                                            static_cast<Py_ssize_t>(characters.size() * sizeof(char32_t)),
                                            "surrogatepass", &byte_order));
}

Ref lower_text(PyObject* text) { return host_lower(text); }

Ref lower_sentence(PyObject* text, PyObject* turkish_words)
{
    std::u32string characters;
    if (!read_characters(text, characters)) {
        return Ref();
    }
    if (!may_hold_capital_words(characters)) {
        return host_lower(text);
    }
    std::vector<Word> kept;
    if (!undot_turkish_capitals(characters, turkish_words, kept)) {
        return Ref();
    }
    return lowered_keeping(characters, kept);
}

bool turkish_words_of(PyObject* engine, Ref& words)
{
    if (!engine) {
        return true;
    }
    Ref attribute = host::attr(engine, "core_turkish_words");
    if (!attribute) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            return false;
        }
        PyErr_Clear();
        return true;
    }
    if (PyAnySet_Check(attribute.get())) {
        words = std::move(attribute);
    }
    return true;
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
