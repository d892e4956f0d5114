// Text helpers shared by the text stages. Each one is the host's own string
// operation (or re function), so results agree with the host code point for
// code point; each returns an empty Ref with the host's error pending on failure.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/host.h"

namespace stages {

// A text's code points with what each one is: a word character (the host's
// \w: str.isalnum() or '_') and whitespace (str.isspace()).
struct ClassifiedText {
    std::u32string characters;
    std::vector<unsigned char> classes;

    static constexpr unsigned char word = 1;
    static constexpr unsigned char space = 2;

    std::size_t size() const { return characters.size(); }
    // The character at `position`, or 0 outside the text.
    char32_t at(std::size_t position) const { return position < characters.size() ? characters[position] : 0; }
    bool is_word(std::size_t position) const { return position < size() && (classes[position] & word); }
    bool is_space(std::size_t position) const { return position < size() && (classes[position] & space); }
};

// Letters as camelCase and Turkish capitals use them: ASCII and the Turkish letters.
bool is_capital_letter(char32_t c);        // A-Z, Ç Ğ İ Ö Ş Ü
bool is_turkish_capital_letter(char32_t c);  // Ç Ğ İ Ö Ş Ü
bool is_small_letter(char32_t c);          // a-z, ç ğ ı ö ş ü
bool is_turkish_small_letter(char32_t c);  // ç ğ ı ö ş ü

// A capital of is_capital_letter as its small letter (İ -> i, I -> i), any other
// character as it is.
char32_t small_letter(char32_t c);

// The word with small_letter applied to each character, its capital I written
// `capital_i_becomes` ('i', or 'ı' for a Turkish word).
std::u32string small_letters(const std::u32string& word, char32_t capital_i_becomes);

// ' or ’: an apostrophe, which sets a suffix off a name ("Ankara'da").
bool is_apostrophe(char32_t c);

// The code points of a str. False with an error set.
bool read_characters(PyObject* text, std::u32string& characters);

// A str of these code points (lone surrogates included).
host::Ref text_of(const std::u32string& characters);

// The code points of a str and their classes, as the host has them (the
// host is asked once per distinct non-ASCII character). False with an error set.
bool classify_text(PyObject* text, ClassifiedText& classified);

// The lower-casing of every text stage: the host's str.lower(), except that a
// capital dotted 'İ' becomes a plain 'i'. The host's full mapping turns it into
// 'i' + U+0307, which no Turkish word list contains. text must be a str.
host::Ref lower_text(PyObject* text);

// The lower-casing of a sentence for the rules: lower_text, except that a
// Turkish 'I' becomes 'ı' (in a word in capitals with a letter only Turkish
// has, in one that `turkish_words`, a set or NULL, knows with 'ı', and at the
// start of a word with a letter only Turkish has: "Isı"), and that an acronym
// of two to four ASCII capitals standing alone stays as written ("ISO",
// "CAN"). text must be a str.
host::Ref lower_sentence(PyObject* text, PyObject* turkish_words);

// The engine's core Turkish words, which tell "ALICI" (alıcı) from "API",
// when it has them as a set; `words` stays empty when it has not (a stand-in
// engine, or none). False with an error set.
bool turkish_words_of(PyObject* engine, host::Ref& words);

// text.strip()
host::Ref strip_text(PyObject* text);

// text.split(): runs of whitespace separate words; none at either end. text must be a str.
host::Ref split_words(PyObject* text);

// re.<function>(*args), with re and the function looked up in the module
// namespace at this call, so a replaced kvr.core.re is the one called.
host::Ref call_re(const char* function, std::initializer_list<PyObject*> args);

// A new reference to "".
PyObject* new_empty_text();

}  // namespace stages
