#include "optimize/writer_capitals.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "stages/text.h"

namespace optimize {

namespace {

using host::Ref;

struct Span {
    std::size_t start;
    std::size_t end;
};

bool is_letter(char32_t c) { return stages::is_capital_letter(c) || stages::is_small_letter(c); }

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

// An apostrophe with a letter on either side: a suffix follows ("Ankara'da").
bool is_inner_apostrophe(const std::u32string& text, std::size_t position)
{
    return stages::is_apostrophe(text[position]) && position > 0 && position + 1 < text.size() &&
           is_letter(text[position - 1]) && is_letter(text[position + 1]);
}

// Runs of characters between word ends, an inner apostrophe included; only
// runs of letters come back.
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
            bool inner_apostrophe = is_inner_apostrophe(text, position);
            if (ends_a_word(text[position]) && !inner_apostrophe) {
                break;
            }
            letters_only = letters_only && (is_letter(text[position]) || inner_apostrophe);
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
        if (stages::is_capital_letter(c)) {
            return true;
        }
    }
    return false;
}

// A word the prompt writes one way only, with capitals; `a_name` when it
// writes it so inside a sentence at least once ("firması Hızlı Kargo ile").
struct Form {
    std::u32string written;
    bool ambiguous;
    bool a_name;
};

// What the prompt writes for each small form: the one way it writes it, or
// nothing when it writes it in two ways (one of them in small letters).
class WrittenForms {
public:
    void add(const std::u32string& word, bool inside_sentence)
    {
        if (!has_capital(word)) {
            note(word, word, false);
            return;
        }
        bool a_name = inside_sentence && is_capitalised(word);
        note(stages::small_letters(word, 'i'), word, a_name);
        note(stages::small_letters(word, U'ı'), word, a_name);  // the rules' spelling of a Turkish capital I
    }

    // How the prompt writes `small` with capitals, or nullptr.
    const Form* capitals_for(const std::u32string& small) const
    {
        auto found = forms_.find(small);
        if (found == forms_.end() || found->second.ambiguous || found->second.written == small) {
            return nullptr;
        }
        return &found->second;
    }

private:
    // A capital, then small letters only: not an acronym, nor a single letter
    // (a list label or a variable).
    static bool is_capitalised(const std::u32string& word)
    {
        return word.size() > 1 && stages::is_capital_letter(word[0]) && !has_capital(word.substr(1));
    }

    void note(const std::u32string& small, const std::u32string& written, bool a_name)
    {
        auto found = forms_.find(small);
        if (found == forms_.end()) {
            forms_.emplace(small, Form{written, false, a_name});
        } else if (found->second.written != written) {
            found->second.ambiguous = true;
        } else {
            found->second.a_name = found->second.a_name || a_name;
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

    // 1 when `written` is cheaper than `small` (or, for a name, costs no more),
    // 0 when not, -1 on error.
    int cheaper(const std::u32string& small, const std::u32string& written, bool a_name)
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
        int answer = a_name ? written_tokens <= small_tokens : written_tokens < small_tokens;
        answers_.emplace(small, answer);
        return answer;
    }

private:
    PyObject* engine_;
    PyObject* model_;
    std::unordered_map<std::u32string, int> answers_;
};

// Whether the word at `start` stands inside a sentence: a letter, a digit or a
// comma before it on its line, not a mark that ends a sentence or a label.
bool is_inside_sentence(const std::u32string& text, std::size_t start)
{
    std::size_t at = start;
    while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) {
        --at;
    }
    if (at == 0) {
        return false;
    }
    char32_t before = text[at - 1];
    return is_letter(before) || (before >= '0' && before <= '9') || before == ',' || before == ';';
}

void read_forms(const std::u32string& source, WrittenForms& forms)
{
    for (const Span& word : words_of(source)) {
        forms.add(source.substr(word.start, word.end - word.start), is_inside_sentence(source, word.start));
    }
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
    WrittenForms forms;
    read_forms(source, forms);
    CheaperForms costs(engine, model);
    std::u32string result;
    std::size_t copied = 0;
    bool changed = false;
    for (const Span& word : words_of(optimized)) {
        std::u32string small = optimized.substr(word.start, word.end - word.start);
        const Form* form = forms.capitals_for(small);
        if (!form) {
            continue;
        }
        int cheaper = costs.cheaper(small, form->written, form->a_name);
        if (cheaper < 0) {
            return Ref();
        }
        if (cheaper) {
            result.append(optimized, copied, word.start - copied);
            result.append(form->written);
            copied = word.end;
            changed = true;
        }
    }
    if (!changed) {
        return Ref::borrow(optimized_text);
    }
    result.append(optimized, copied, std::u32string::npos);
    return stages::text_of(result);
}

}  // namespace optimize
