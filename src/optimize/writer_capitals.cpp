#include "optimize/writer_capitals.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stages/text.h"

namespace optimize {

namespace {

using host::Ref;

struct Span {
    std::size_t start;
    std::size_t end;
};

std::u32string word_at(const std::u32string& text, const Span& span)
{
    return text.substr(span.start, span.end - span.start);
}

// The word before an apostrophe and its suffix ("TÜFE" of "TÜFE'nin"), or all of it.
std::u32string before_apostrophe(const std::u32string& word)
{
    return std::u32string(word.begin(), std::find_if(word.begin(), word.end(), stages::is_apostrophe));
}

// Letters of the Turkish alphabet and the other Latin-1 letters, so that a name
// such as "Universität" or "Genève" is one word.
bool is_latin1_capital(char32_t c) { return c >= 0xC0 && c <= 0xDE && c != 0xD7; }
bool is_latin1_small(char32_t c) { return c >= 0xDF && c <= 0xFF && c != 0xF7; }
bool is_capital(char32_t c) { return stages::is_capital_letter(c) || is_latin1_capital(c); }
bool is_small(char32_t c) { return stages::is_small_letter(c) || is_latin1_small(c); }
bool is_letter(char32_t c) { return is_capital(c) || is_small(c); }

// The word in small letters, as the stages' lower-casing writes it; its capital
// I written `capital_i_becomes`.
std::u32string small_form(const std::u32string& word, char32_t capital_i_becomes)
{
    std::u32string small = stages::small_letters(word, capital_i_becomes);
    for (char32_t& c : small) {
        if (is_latin1_capital(c)) {
            c += 0x20;
        }
    }
    return small;
}

// What ends a word: ASCII other than letters, digits and '_', the Latin-1 and
// general punctuation and spaces, and the placeholders of protected spans.
// Any other character (a digit, an accented letter, a letter of another
// script) belongs to the word, which then is no word this step touches.
bool ends_a_word(char32_t c)
{
    if (c < 0x80) {
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
    }
    return (c >= 0xA0 && c <= 0xBF) || (c >= 0x2000 && c <= 0x206F) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0x3000;
}

bool between_letters(const std::u32string& text, std::size_t position)
{
    return position > 0 && position + 1 < text.size() && is_letter(text[position - 1]) && is_letter(text[position + 1]);
}

// An apostrophe with a letter on either side: a suffix follows ("Ankara'da").
bool is_inner_apostrophe(const std::u32string& text, std::size_t position)
{
    return stages::is_apostrophe(text[position]) && between_letters(text, position);
}

// A hyphen with a letter on either side joins the parts of one word ("Wi-Fi", "E-Ticaret").
bool is_inner_hyphen(const std::u32string& text, std::size_t position)
{
    return text[position] == '-' && between_letters(text, position);
}

// Runs of characters between word ends, an inner apostrophe or hyphen
// included; only runs of letters come back.
std::vector<Span> words_of(const std::u32string& text)
{
    std::vector<Span> words;
    std::size_t position = 0;
    while (position < text.size()) {
        if (ends_a_word(text[position])) {
            ++position;
            continue;
        }
        std::size_t start = position;
        bool letters_only = true;
        for (; position < text.size(); ++position) {
            bool inner_mark = is_inner_apostrophe(text, position) || is_inner_hyphen(text, position);
            if (ends_a_word(text[position]) && !inner_mark) {
                break;
            }
            letters_only = letters_only && (is_letter(text[position]) || inner_mark);
        }
        if (letters_only) {
            words.push_back({start, position});
        }
    }
    return words;
}

bool has_capital(const std::u32string& word)
{
    for (char32_t c : word) {
        if (is_capital(c)) {
            return true;
        }
    }
    return false;
}

bool has_small_letter(const std::u32string& word)
{
    for (char32_t c : word) {
        if (is_small(c)) {
            return true;
        }
    }
    return false;
}

// The parts of a word between its hyphens (one part when it has none).
std::vector<std::u32string> hyphen_parts(const std::u32string& word)
{
    std::vector<std::u32string> parts(1);
    for (char32_t c : word) {
        if (c == '-') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// A capital, then small letters only: not an acronym, nor a single letter (a
// list label or a variable).
bool is_capitalised_part(const std::u32string& part)
{
    return part.size() > 1 && is_capital(part[0]) && !has_capital(part.substr(1));
}

// A capitalised word ("Kargo"), or one of parts joined by hyphens, each in
// small letters or capitalised, or a capital alone ("Wi-Fi", "E-Ticaret",
// "e-Devlet", "Check-in").
bool is_capitalised(const std::u32string& word)
{
    bool capitalised = false;
    for (const std::u32string& part : hyphen_parts(word)) {
        bool single_capital = part.size() == 1 && is_capital(part[0]);
        if (!is_capitalised_part(part) && !single_capital && has_capital(part)) {
            return false;
        }
        capitalised = capitalised || is_capitalised_part(part);
    }
    return capitalised;
}

// A capitalised part after a hyphen ("Wi-Fi", "e-Devlet", "İstanbul-Berlin"):
// Turkish writes it so for a name only ("Check-in" is no such word).
bool has_a_capitalised_part_after_a_hyphen(const std::u32string& word)
{
    std::vector<std::u32string> parts = hyphen_parts(word);
    return std::any_of(parts.begin() + 1, parts.end(), is_capitalised_part);
}

// How the prompt writes one small form.
struct Form {
    std::u32string written;             // the first way it writes it
    std::u32string name;                // a capitalised way of a listed place or person ("Avrupa"), or empty
    bool ambiguous = false;             // written in two ways
    bool a_name = false;                // `written` stands as a name at least once
    bool in_small_letters = false;      // written without capitals somewhere
};

// The capitals a word goes out in, and whether they are a name's.
struct Capitals {
    const std::u32string* written;
    bool a_name;
};

// What the prompt writes for each small form: the one way it writes it with
// capitals; nothing when it writes it in small letters too; a name's way when
// it writes it in two ways with capitals ("AVRUPA" in a heading, "Avrupa" in
// the text). `listed`: the names list holds the word.
class WrittenForms {
public:
    void add(const std::u32string& word, bool a_name, bool listed)
    {
        if (!has_capital(word)) {
            note(word, word, false, false);
            return;
        }
        note(small_form(word, 'i'), word, a_name, listed);
        note(small_form(word, U'ı'), word, a_name, listed);  // the rules' spelling of a Turkish capital I
    }

    // How the prompt writes `small` with capitals; `written` is nullptr when
    // the word stays as the stages left it.
    Capitals capitals_for(const std::u32string& small) const
    {
        auto found = forms_.find(small);
        if (found == forms_.end() || found->second.in_small_letters) {
            return {nullptr, false};
        }
        const Form& form = found->second;
        if (!form.ambiguous) {
            return {&form.written, form.a_name};
        }
        return {form.name.empty() ? nullptr : &form.name, true};
    }

private:
    void note(const std::u32string& small, const std::u32string& written, bool a_name, bool listed)
    {
        auto found = forms_.find(small);
        if (found == forms_.end()) {
            found = forms_.emplace(small, Form{written}).first;
        }
        Form& form = found->second;
        if (form.written != written) {
            form.ambiguous = true;
        } else {
            form.a_name = form.a_name || a_name;
        }
        form.in_small_letters = form.in_small_letters || written == small;
        if (listed && form.name.empty() && is_capitalised(written)) {
            form.name = written;
        }
    }

    std::unordered_map<std::u32string, Form> forms_;
};

// Tokens of the word as the model sees it inside a text (after a blank); -1 on error.
long tokens_of(PyObject* engine, const std::u32string& word, PyObject* model)
{
    Ref text = stages::text_of(U" " + word);
    Ref count = text ? host::call_method(engine, "count_tokens", {text.get(), model}) : Ref();
    return count ? PyLong_AsLong(count.get()) : -1;
}

// Whether the written form costs fewer tokens than the small one, asked once per word.
class CheaperForms {
public:
    CheaperForms(PyObject* engine, PyObject* model) : engine_(engine), model_(model) {}

    // 1 when `written` is cheaper than `small`, 0 when not, -1 on error.
    int cheaper(const std::u32string& small, const std::u32string& written)
    {
        auto known = answers_.find(small);
        if (known != answers_.end()) {
            return known->second;
        }
        long written_tokens = tokens_of(engine_, written, model_);
        long small_tokens = written_tokens < 0 ? -1 : tokens_of(engine_, small, model_);
        if (small_tokens < 0) {
            return -1;
        }
        int answer = written_tokens < small_tokens;
        answers_.emplace(small, answer);
        return answer;
    }

private:
    PyObject* engine_;
    PyObject* model_;
    std::unordered_map<std::u32string, int> answers_;
};

// The engine's word sets a name is told by; each may be empty (an engine without it).
struct NameLists {
    Ref turkish_words;  // the core words: "ALICI" is a word, "API" an acronym
    Ref names;          // places and people: "kadıköy", "mersin", "ayşe"
    Ref titles;         // written before a name with a full stop: "dr", "prof"
};

// engine.proper_names[group] when it is a set, else an empty Ref. False with an error set.
bool name_group_of(PyObject* proper_names, const char* group, Ref& words)
{
    PyObject* found = PyDict_GetItemWithError(proper_names, host::constant(group));  // borrowed
    if (!found) {
        return !PyErr_Occurred();
    }
    if (PyAnySet_Check(found)) {
        words = Ref::borrow(found);
    }
    return true;
}

// False with an error set.
bool name_lists_of(PyObject* engine, NameLists& lists)
{
    if (!engine) {
        return true;
    }
    if (!stages::turkish_words_of(engine, lists.turkish_words)) {
        return false;
    }
    Ref proper_names = host::attr(engine, "proper_names");
    if (!proper_names) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            return false;
        }
        PyErr_Clear();  // a stand-in engine without them
        return true;
    }
    if (!PyDict_Check(proper_names.get())) {
        return true;
    }
    return name_group_of(proper_names.get(), "names", lists.names) &&
           name_group_of(proper_names.get(), "titles", lists.titles);
}

// 1 when the word, before an apostrophe, is in `words` with its capital I read
// either way, 0 when not (or there is no such set), -1 on error.
int is_listed(PyObject* words, const std::u32string& word)
{
    if (!words) {
        return 0;
    }
    std::u32string base = before_apostrophe(word);
    for (char32_t capital_i : {U'ı', U'i'}) {
        Ref small = stages::text_of(small_form(base, capital_i));
        int found = small ? PySet_Contains(words, small.get()) : -1;
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Whether text[from, to) is one blank or more.
bool only_blanks(const std::u32string& text, std::size_t from, std::size_t to)
{
    return from < to && std::all_of(text.begin() + from, text.begin() + to, is_blank);
}

bool only_blanks_between(const std::u32string& text, const Span& first, const Span& second)
{
    return only_blanks(text, first.end, second.start);
}

// The position before the blanks that end text[0, at).
std::size_t before_blanks(const std::u32string& text, std::size_t at)
{
    while (at > 0 && is_blank(text[at - 1])) {
        --at;
    }
    return at;
}

// Whether something other than blanks stands before `at` on its line.
bool line_goes_on_before(const std::u32string& text, std::size_t at)
{
    at = before_blanks(text, at);
    return at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r';
}

// A dash, a slash, "&", "+" or an opening bracket: inside a line it joins what
// stands on either side ("A.Ş. – Konya"); opening a line it marks a list item.
bool is_joining_mark(char32_t c)
{
    return c == '-' || c == 0x2013 || c == 0x2014 || c == '/' || c == '&' || c == '+' || c == '(';
}

// Whether the word at `start` stands inside a sentence: a letter, a digit or a
// comma before it on its line, or a joining mark inside the line; not a mark
// that ends a sentence or a label.
bool is_inside_sentence(const std::u32string& text, std::size_t start)
{
    std::size_t at = before_blanks(text, start);
    if (at == 0) {
        return false;
    }
    char32_t before = text[at - 1];
    if (is_joining_mark(before)) {
        return line_goes_on_before(text, at - 1);
    }
    return is_letter(before) || is_digit(before) || before == ',' || before == ';';
}

// Whether the word at `start` opens a sentence after a number's full stop
// inside a line ("netim 12. Günde en fazla 4 saat"): in small letters it would
// read as an ordinal ("on the 12th day"). A number opening a line is a list's.
bool follows_a_numbered_stop(const std::u32string& text, std::size_t start)
{
    std::size_t at = before_blanks(text, start);
    if (at < 2 || text[at - 1] != '.' || !is_digit(text[at - 2])) {
        return false;
    }
    at -= 1;
    while (at > 0 && is_digit(text[at - 1])) {
        --at;
    }
    return line_goes_on_before(text, at);
}

// Whether the two words stand side by side, blanks between them, both with a
// capital first and neither a single letter (a list label: "A. Iki").
bool capitalised_pair(const std::u32string& text, const Span& first, const Span& second)
{
    if (first.end - first.start < 2 || second.end - second.start < 2) {
        return false;
    }
    for (std::size_t at = first.end; at < second.start; ++at) {
        if (text[at] != ' ') {
            return false;
        }
    }
    return is_capital(text[first.start]) && is_capital(text[second.start]);
}

bool beside_a_capitalised_word(const std::u32string& text, const std::vector<Span>& words, std::size_t index)
{
    return (index > 0 && capitalised_pair(text, words[index - 1], words[index])) ||
           (index + 1 < words.size() && capitalised_pair(text, words[index], words[index + 1]));
}

// 1 when the word at `index` is a title before a name: listed, capitalised,
// then a full stop, blanks and a capitalised word ("Dr. Ayşegül"); 0 when
// not, -1 on error.
int is_title_before_a_name(const std::u32string& text, const std::vector<Span>& words, std::size_t index,
                           PyObject* titles)
{
    const Span& title = words[index];
    if (index + 1 >= words.size() || title.end >= text.size() || text[title.end] != '.') {
        return 0;
    }
    const Span& name = words[index + 1];
    std::u32string word = word_at(text, title);
    if (!only_blanks(text, title.end + 1, name.start) || !is_capitalised(word) || !is_capital(text[name.start])) {
        return 0;
    }
    return is_listed(titles, word);
}

// A single capital that names something ("A sütunundaki", "A Vardiyası", "C
// vardiyasında"): blanks or a line's start before it, a word after a blank. A
// list label has a mark after it ("A)", "A."), "A/B" is a pair, and "O"
// opening a sentence is the pronoun.
bool is_a_naming_letter(const std::u32string& text, const Span& letter)
{
    char32_t c = text[letter.start];
    std::size_t after = letter.end;
    bool blank_before = letter.start == 0 || is_blank(text[letter.start - 1]) || text[letter.start - 1] == '\n';
    if (!is_capital(c) || c == 'O' || !blank_before || after >= text.size() || !is_blank(text[after])) {
        return false;
    }
    while (after < text.size() && is_blank(text[after])) {
        ++after;
    }
    return after < text.size() && is_letter(text[after]);
}

// The small letters of each line, counted once: a word in capitals on a line
// with small letters outside it is no heading's.
class SmallLettersByLine {
public:
    explicit SmallLettersByLine(const std::u32string& text)
    {
        line_starts_.push_back(0);
        counts_.push_back(0);
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '\n') {
                line_starts_.push_back(at + 1);
                counts_.push_back(0);
            } else if (is_small(text[at])) {
                ++counts_.back();
            }
        }
    }

    bool outside(const std::u32string& text, const Span& word) const
    {
        std::size_t line = std::upper_bound(line_starts_.begin(), line_starts_.end(), word.start) - line_starts_.begin() - 1;
        std::size_t inside = std::count_if(text.begin() + word.start, text.begin() + word.end, is_small);
        return counts_[line] > inside;
    }

private:
    std::vector<std::size_t> line_starts_;
    std::vector<std::size_t> counts_;
};

// An acronym: in capitals, up to four letters, or six when it is no Turkish
// word ("TÜFE", "ODTÜ", "GÜKTUB"; not "ALICI"). 1, 0, or -1 on error.
int is_acronym(const std::u32string& word, PyObject* turkish_words)
{
    if (word.size() <= 4) {
        return 1;
    }
    if (word.size() > 6) {
        return 0;
    }
    int turkish = is_listed(turkish_words, word);
    return turkish < 0 ? -1 : !turkish;
}

// 1 when the word at `index` stands as a name or an acronym, which goes out as
// written whatever it costs; 0 when not; -1 on error. A capitalised word is a
// name inside a sentence, beside another capitalised word, with a suffix after
// an apostrophe or a hyphen between capitalised parts (Turkish writes neither
// for other words), after a title or a number's full stop, or when the names
// list holds it ("Kadıköy" opening a line). A word in capitals (before an
// apostrophe) is one when it is an acronym, when it stands inside a line of
// small letters (no heading's, no label's: `in_a_heading` says its run of
// capitals holds a word the prompt writes in small letters too), or when the
// names list holds it;
// and a word with capitals inside it always is.
int stands_as_a_name(const std::u32string& text, const std::vector<Span>& words, std::size_t index,
                     const NameLists& lists, const SmallLettersByLine& small_letters, bool in_a_heading)
{
    const Span& span = words[index];
    std::u32string word = word_at(text, span);
    if (word.size() == 1) {
        return is_a_naming_letter(text, span);
    }
    std::u32string base = before_apostrophe(word);
    if (!has_small_letter(base)) {  // "TÜFE", "TÜFE'nin", "İK'ya"
        int acronym = is_acronym(base, lists.turkish_words.get());
        if (acronym != 0) {
            return acronym;
        }
        if (!in_a_heading && line_goes_on_before(text, span.start) && small_letters.outside(text, span)) {
            return 1;  // inside a line of small letters, no heading's or label's: "…? EĞERSAY ile uğraşmak"
        }
        return is_listed(lists.names.get(), base);  // "T.C. İSTANBUL ANADOLU"
    }
    if (!is_capitalised(word)) {
        return 1;  // capitals inside a word: a brand or a product ("ESLint", "iPhone", "YouTube'da")
    }
    bool suffixed = base.size() < word.size();  // an apostrophe's suffix follows the base
    if (is_inside_sentence(text, span.start) || beside_a_capitalised_word(text, words, index) || suffixed ||
        has_a_capitalised_part_after_a_hyphen(word) || follows_a_numbered_stop(text, span.start)) {
        return 1;
    }
    int title = is_title_before_a_name(text, words, index, lists.titles.get());
    int after_title = title == 0 && index > 0 ? is_title_before_a_name(text, words, index - 1, lists.titles.get()) : 0;
    if (title != 0 || after_title != 0) {
        return title < 0 || after_title < 0 ? -1 : 1;
    }
    return is_listed(lists.names.get(), word);
}

bool in_capitals(const std::u32string& word)
{
    std::u32string base = before_apostrophe(word);
    return base.size() > 1 && has_capital(base) && !has_small_letter(base);
}

// Which words stand in a run of words in capitals that holds a word the prompt
// also writes in small letters ("ARTI ENERJİ A.Ş. HİBRİT ÇALIŞMA POLİTİKASI"
// beside "hibrit çalışma düzeni"): a heading's words, not a brand's, though
// small letters follow them on the line. They go out alike, not "hibrit
// çalışma POLİTİKASI".
std::vector<bool> runs_with_words_written_small(const std::u32string& text, const std::vector<Span>& words)
{
    std::unordered_set<std::u32string> written_small;
    for (const Span& span : words) {
        std::u32string word = word_at(text, span);
        if (!has_capital(word)) {
            written_small.insert(word);
        }
    }
    std::vector<bool> flagged(words.size(), false);
    std::size_t start = 0;
    while (start < words.size()) {
        if (!in_capitals(word_at(text, words[start]))) {
            ++start;
            continue;
        }
        std::size_t end = start + 1;
        while (end < words.size() && in_capitals(word_at(text, words[end])) &&
               only_blanks_between(text, words[end - 1], words[end])) {
            ++end;
        }
        bool holds_one = false;
        for (std::size_t index = start; index < end && !holds_one; ++index) {
            std::u32string word = word_at(text, words[index]);
            std::u32string base = before_apostrophe(word);
            holds_one = written_small.count(small_form(base, 'i')) > 0 || written_small.count(small_form(base, U'ı')) > 0;
        }
        std::fill(flagged.begin() + start, flagged.begin() + end, holds_one);
        start = end;
    }
    return flagged;
}

// False with an error set.
bool read_forms(PyObject* engine, const std::u32string& source, const std::vector<Span>& words, WrittenForms& forms)
{
    NameLists lists;
    if (!name_lists_of(engine, lists)) {
        return false;
    }
    SmallLettersByLine small_letters(source);
    std::vector<bool> headings = runs_with_words_written_small(source, words);
    for (std::size_t index = 0; index < words.size(); ++index) {
        const Span& span = words[index];
        std::u32string word = word_at(source, span);
        int a_name = has_capital(word) ? stands_as_a_name(source, words, index, lists, small_letters, headings[index]) : 0;
        if (a_name < 0) {
            return false;
        }
        int listed = a_name == 1 && is_capitalised(word) ? is_listed(lists.names.get(), word) : 0;
        if (listed < 0) {
            return false;
        }
        forms.add(word, a_name == 1, listed == 1);
    }
    return true;
}

// A name of two words or more as the prompt writes it ("Hızlı Kargo", "Pınar
// İlaç Sanayi", "Ücret ve Yan Haklar Müdürlüğü"), or a company's name before its
// form ("FİDAN TARIM ÜRÜNLERİ A.Ş."): it goes out whole as written, though the
// prompt may also write one of its words in small letters ("kargo ücreti").
struct NameWord {
    std::u32string written;
    std::u32string small_dotless;  // as the stages leave it, its capital I read as ı
    std::u32string small_dotted;   // or as i
    bool after_a_span = false;     // the name's first word stands right after a protected span
};
using Name = std::vector<NameWord>;

// A word of a name: a capital and small letters ("Kargo", "KodBulut"), or an
// acronym of up to four capitals ("TS EN"); a heading's words in capitals are none.
bool is_name_word(const std::u32string& word)
{
    return word.size() > 1 && is_capital(word[0]) && (has_small_letter(word) || word.size() <= 4);
}

// "ve" between two words of a name ("Ücret ve Yan Haklar Müdürlüğü").
bool joins_a_name(const std::u32string& text, const std::vector<Span>& words, std::size_t index)
{
    return index > 0 && index + 1 < words.size() && word_at(text, words[index]) == U"ve" &&
           is_name_word(word_at(text, words[index - 1])) && is_name_word(word_at(text, words[index + 1])) &&
           only_blanks_between(text, words[index - 1], words[index]) &&
           only_blanks_between(text, words[index], words[index + 1]);
}

// A company's form after its name: "A.Ş.", "Ltd.", "Şti." (in any capitals).
bool is_company_form(const std::u32string& text, const std::vector<Span>& words, std::size_t index)
{
    const Span& span = words[index];
    if (span.end >= text.size() || text[span.end] != '.') {
        return false;
    }
    std::u32string word = small_form(word_at(text, span), 'i');
    bool anonim = word == U"a" && span.end + 1 < text.size() && (text[span.end + 1] == U'Ş' || text[span.end + 1] == U'ş');
    return anonim || word == U"ltd" || word == U"şti";
}

// What follows a word: a company's form ("A.Ş.", "Ltd.", "Şti."), the
// placeholder of another protected span (a model's code: "VOLTA S9"), or neither.
enum class After { CompanyForm, ProtectedSpan, Other };

After what_follows(const std::u32string& text, const std::vector<Span>& words, std::size_t index)
{
    std::size_t after = words[index].end;
    while (after < text.size() && is_blank(text[after])) {
        ++after;
    }
    if (after == words[index].end || after >= text.size()) {
        return After::Other;
    }
    if (text[after] == 0xFDD0) {
        return After::ProtectedSpan;
    }
    bool form = index + 1 < words.size() && words[index + 1].start == after && is_company_form(text, words, index + 1);
    return form ? After::CompanyForm : After::Other;
}

// A protected span's placeholder (it ends in U+FDD1) right before the word, blanks between.
bool follows_a_span(const std::u32string& text, const Span& word)
{
    std::size_t before = before_blanks(text, word.start);
    return before < word.start && before > 0 && text[before - 1] == 0xFDD1;
}

// Which words are a company's name before its form, in capitals or
// capitalised ("FİDAN TARIM ÜRÜNLERİ A.Ş.", "Güneştaş Enerji Teknolojileri
// A.Ş."); words in capitals before a protected code are a brand's ("NORDİKA
// NX-7400"). A name of one capitalised word is none: it would put a capital on
// every "yazılım" of the prompt, but after a protected span, where it goes out
// only after one ("KodBulut Yazılım A.Ş.", KodBulut protected as an identifier).
std::vector<bool> company_name_words(const std::u32string& text, const std::vector<Span>& words)
{
    std::vector<bool> company(words.size(), false);
    for (std::size_t last = 0; last < words.size(); ++last) {
        After after = what_follows(text, words, last);
        if (after == After::Other) {
            continue;
        }
        std::size_t first = last + 1;  // the name's first word, once found
        for (std::size_t index = last + 1; index > 0; --index) {
            const Span& word = words[index - 1];
            bool joined = index == last + 1 || (company[index] && only_blanks_between(text, word, words[index]));
            std::u32string written = word_at(text, word);
            bool capitals = !has_small_letter(written);
            bool capitalised = after == After::CompanyForm && is_capitalised(written);
            if (!joined || written.size() < 2 || !is_capital(written[0]) || !(capitals || capitalised)) {
                break;
            }
            company[index - 1] = true;
            first = index - 1;
        }
        if (first == last && has_small_letter(word_at(text, words[last])) && !follows_a_span(text, words[last])) {
            company[last] = false;
        }
    }
    return company;
}

// A capitalised phrase that the prompt also writes in small letters is a
// heading's or a title's ("Çalışan Devir Hızı" beside "çalışan devir hızı"),
// no name. Phrases of two to six words are looked at.
constexpr std::size_t longest_phrase = 6;

// The name in small letters, its words joined by single spaces, with its
// capital I read as ı (`dotless`) or as i.
std::u32string small_phrase(const Name& name, bool dotless)
{
    std::u32string phrase;
    for (const NameWord& word : name) {
        phrase += phrase.empty() ? U"" : U" ";
        phrase += dotless ? word.small_dotless : word.small_dotted;
    }
    return phrase;
}

// Which of `wanted` the prompt writes in small letters, as a run of words with
// single blanks between them.
std::unordered_set<std::u32string> written_in_small_letters(const std::u32string& text, const std::vector<Span>& words,
                                                            const std::unordered_set<std::u32string>& wanted)
{
    std::unordered_set<std::u32string> found;
    for (std::size_t first = 0; first < words.size() && !wanted.empty(); ++first) {
        std::u32string phrase = word_at(text, words[first]);
        if (has_capital(phrase)) {
            continue;
        }
        for (std::size_t last = first + 1; last < words.size() && last - first < longest_phrase; ++last) {
            std::u32string word = word_at(text, words[last]);
            if (has_capital(word) || !only_blanks_between(text, words[last - 1], words[last])) {
                break;
            }
            phrase += U' ';
            phrase += word;
            if (wanted.count(phrase) > 0) {
                found.insert(phrase);
            }
        }
    }
    return found;
}

std::u32string written_form(const Name& name)
{
    std::u32string written;
    for (const NameWord& word : name) {
        written += word.written;
        written += U' ';
    }
    return written;
}

// The names of two words or more the prompt writes, and a company's name of one.
std::vector<Name> names_of(const std::u32string& source, const std::vector<Span>& words)
{
    std::vector<bool> company = company_name_words(source, words);
    std::vector<std::pair<Name, bool>> candidates;  // each name once, and whether a company's
    std::unordered_set<std::u32string> seen;        // the names as written
    Name name;
    bool a_company = false;
    auto close_name = [&]() {
        if ((name.size() > 1 || (a_company && !name.empty())) && seen.insert(written_form(name)).second) {
            candidates.emplace_back(name, a_company);
        }
        name.clear();
        a_company = false;
    };
    for (std::size_t index = 0; index < words.size(); ++index) {
        std::u32string word = word_at(source, words[index]);
        bool part = is_name_word(word) || company[index] || joins_a_name(source, words, index);
        bool follows = !name.empty() && only_blanks_between(source, words[index - 1], words[index]);
        if (!part || (!name.empty() && !follows)) {
            close_name();
        }
        if (part) {
            bool after_a_span = name.empty() && follows_a_span(source, words[index]);
            name.push_back({word, small_form(word, U'ı'), small_form(word, 'i'), after_a_span});
            a_company = a_company || company[index];
        }
    }
    close_name();
    std::unordered_set<std::u32string> phrases;
    for (const auto& [candidate, of_a_company] : candidates) {
        if (!of_a_company && candidate.size() <= longest_phrase) {
            phrases.insert(small_phrase(candidate, true));
            phrases.insert(small_phrase(candidate, false));
        }
    }
    std::unordered_set<std::u32string> in_small_letters = written_in_small_letters(source, words, phrases);
    std::vector<Name> names;
    for (const auto& [candidate, of_a_company] : candidates) {
        bool a_heading = !of_a_company && (in_small_letters.count(small_phrase(candidate, true)) > 0 ||
                                           in_small_letters.count(small_phrase(candidate, false)) > 0);
        if (!a_heading) {
            names.push_back(candidate);
        }
    }
    return names;
}

// Whether the optimised text spells `small` at `word`.
bool spells(const std::u32string& optimized, const Span& word, const std::u32string& small)
{
    return optimized.compare(word.start, word.end - word.start, small) == 0;
}

// Whether the optimised words from `first` on are the words of `name` in small
// letters, blanks between them.
bool is_name_at(const std::u32string& optimized, const std::vector<Span>& words, std::size_t first, const Name& name)
{
    if (first + name.size() > words.size()) {
        return false;
    }
    // A company's one word after a protected span is its name only there.
    if (name.size() == 1 && name.front().after_a_span && !follows_a_span(optimized, words[first])) {
        return false;
    }
    for (std::size_t offset = 0; offset < name.size(); ++offset) {
        const Span& word = words[first + offset];
        if (offset > 0 && optimized.compare(words[first + offset - 1].end, word.start - words[first + offset - 1].end,
                                            U" ") != 0) {
            return false;
        }
        // The stages may have left a word as written ("SolarView").
        const NameWord& name_word = name[offset];
        if (!spells(optimized, word, name_word.small_dotless) && !spells(optimized, word, name_word.small_dotted) &&
            !spells(optimized, word, name_word.written)) {
            return false;
        }
    }
    return true;
}

// The names, found by how their first word may stand in the optimised text:
// each name is tried only where its first word stands, which keeps a prompt of
// many names linear.
class NamesByFirstWord {
public:
    // `names` without repeats; each first word's names are tried longest first.
    explicit NamesByFirstWord(const std::vector<Name>& names)
    {
        for (const Name& name : names) {
            const NameWord& first = name.front();
            for (const std::u32string* form : {&first.small_dotless, &first.small_dotted, &first.written}) {
                std::vector<const Name*>& listed = by_first_word_[*form];
                if (listed.empty() || listed.back() != &name) {
                    listed.push_back(&name);
                }
            }
        }
        for (auto& entry : by_first_word_) {
            std::stable_sort(entry.second.begin(), entry.second.end(),
                             [](const Name* one, const Name* other) { return one->size() > other->size(); });
        }
    }

    // The longest name that the optimised words from `first` on spell, or
    // nullptr: "Güneştaş Enerji Teknolojileri" over the brand "GÜNEŞTAŞ" alone.
    const Name* at(const std::u32string& optimized, const std::vector<Span>& words, std::size_t first) const
    {
        auto found = by_first_word_.find(word_at(optimized, words[first]));
        if (found == by_first_word_.end()) {
            return nullptr;
        }
        for (const Name* name : found->second) {
            if (is_name_at(optimized, words, first, *name)) {
                return name;
            }
        }
        return nullptr;
    }

private:
    std::unordered_map<std::u32string, std::vector<const Name*>> by_first_word_;
};

// The optimised text rewritten word by word: what lies before `word` is
// copied, then `written` in its place.
class Rewriting {
public:
    explicit Rewriting(const std::u32string& optimized) : optimized_(optimized) {}

    void replace(const Span& word, const std::u32string& written)
    {
        result_.append(optimized_, copied_, word.start - copied_);
        result_.append(written);
        copied_ = word.end;
        changed_ = true;
    }

    bool changed() const { return changed_; }

    std::u32string finished()
    {
        result_.append(optimized_, copied_, std::u32string::npos);
        return result_;
    }

private:
    const std::u32string& optimized_;
    std::u32string result_;
    std::size_t copied_ = 0;
    bool changed_ = false;
};

// Puts one word back in the writer's capitals where the prompt writes it one way
// only and that form is a name or costs fewer tokens. False with an error set.
bool recase_word(const std::u32string& optimized, const Span& word, const WrittenForms& forms, CheaperForms& costs,
                 Rewriting& rewriting)
{
    std::u32string small = word_at(optimized, word);
    Capitals capitals = forms.capitals_for(small);
    if (!capitals.written) {
        return true;
    }
    // A name goes out as written: in small letters it may read as a word ("hızlı kargo").
    int cheaper = capitals.a_name ? 1 : costs.cheaper(small, *capitals.written);
    if (cheaper < 0) {
        return false;
    }
    if (cheaper) {
        rewriting.replace(word, *capitals.written);
    }
    return true;
}

}  // namespace

Ref with_writer_capitals(PyObject* engine, PyObject* source_text, PyObject* optimized_text, PyObject* model)
{
    std::u32string source;
    std::u32string optimized;
    if (!stages::read_characters(source_text, source) || !stages::read_characters(optimized_text, optimized)) {
        return Ref();
    }
    if (!has_capital(source)) {
        return Ref::borrow(optimized_text);
    }
    std::vector<Span> source_words = words_of(source);
    WrittenForms forms;
    if (!read_forms(engine, source, source_words, forms)) {
        return Ref();
    }
    CheaperForms costs(engine, model);
    std::vector<Name> names = names_of(source, source_words);
    NamesByFirstWord names_by_first_word(names);
    std::vector<Span> words = words_of(optimized);
    Rewriting rewriting(optimized);
    for (std::size_t index = 0; index < words.size();) {
        if (const Name* name = names_by_first_word.at(optimized, words, index)) {
            for (const NameWord& name_word : *name) {
                rewriting.replace(words[index++], name_word.written);
            }
        } else if (!recase_word(optimized, words[index++], forms, costs, rewriting)) {
            return Ref();
        }
    }
    return rewriting.changed() ? stages::text_of(rewriting.finished()) : Ref::borrow(optimized_text);
}

}  // namespace optimize
