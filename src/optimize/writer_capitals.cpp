#include "optimize/writer_capitals.h"

#include <algorithm>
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

bool has_small_letter(const std::u32string& word)
{
    for (char32_t c : word) {
        if (stages::is_small_letter(c)) {
            return true;
        }
    }
    return false;
}

// A word the prompt writes one way only, with capitals; `a_name` when it
// writes it so inside a sentence, or beside another capitalised word, or with
// a suffix after an apostrophe, at least once ("firması Hızlı Kargo ile",
// "Hüseyin Bey", "Muğla'da"), or an acronym (in
// capitals, up to four letters, or six when it is no Turkish word: "ODTÜ",
// "GÜKTUB").
struct Form {
    std::u32string written;
    bool ambiguous;
    bool a_name;
};

// What the prompt writes for each small form: the one way it writes it, or
// nothing when it writes it in two ways (one of them in small letters).
class WrittenForms {
public:
    // `in_a_name`: inside a sentence or beside another capitalised word;
    // `turkish_word`: the word (before an apostrophe) is one of the Turkish vocabulary.
    void add(const std::u32string& word, bool in_a_name, bool turkish_word)
    {
        if (!has_capital(word)) {
            note(word, word, false);
            return;
        }
        // The core words hold some acronyms too ("odtü"): up to four letters, capitals are one.
        bool acronym = !has_small_letter(word) && (word.size() <= 4 || (word.size() <= 6 && !turkish_word));
        // Turkish writes an apostrophe before the suffix of a name only ("Muğla'da"), so a
        // capitalised word with one is a name wherever it stands.
        bool suffixed = std::any_of(word.begin(), word.end(), stages::is_apostrophe);
        bool a_name = word.size() > 1 && (((in_a_name || suffixed) && is_capitalised(word)) || acronym);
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

// 1 when the word, before an apostrophe, is in `turkish_words` with its
// capital I read either way, 0 when not (or there is no such set), -1 on error.
int is_turkish_word(PyObject* turkish_words, const std::u32string& word)
{
    if (!turkish_words) {
        return 0;
    }
    std::u32string base(word.begin(), std::find_if(word.begin(), word.end(), stages::is_apostrophe));
    for (char32_t capital_i : {U'ı', U'i'}) {
        Ref small = stages::text_of(stages::small_letters(base, capital_i));
        int found = small ? PySet_Contains(turkish_words, small.get()) : -1;
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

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
    return stages::is_capital_letter(text[first.start]) && stages::is_capital_letter(text[second.start]);
}

// False with an error set.
bool read_forms(PyObject* engine, const std::u32string& source, const std::vector<Span>& words, WrittenForms& forms)
{
    Ref turkish_words;
    if (!stages::turkish_words_of(engine, turkish_words)) {
        return false;
    }
    for (std::size_t index = 0; index < words.size(); ++index) {
        const Span& span = words[index];
        std::u32string word = source.substr(span.start, span.end - span.start);
        // Only a word in capitals is looked up: it may be an acronym.
        bool in_capitals = has_capital(word) && !has_small_letter(word);
        int turkish = in_capitals ? is_turkish_word(turkish_words.get(), word) : 1;
        if (turkish < 0) {
            return false;
        }
        bool beside_a_capital = (index > 0 && capitalised_pair(source, words[index - 1], span)) ||
                                (index + 1 < words.size() && capitalised_pair(source, span, words[index + 1]));
        forms.add(word, is_inside_sentence(source, span.start) || beside_a_capital, turkish == 1);
    }
    return true;
}

// A name of two words or more as the prompt writes it ("Hızlı Kargo", "Pınar
// İlaç Sanayi"): it goes out whole as written, though the prompt may also write
// one of its words in small letters ("kargo ücreti").
struct NameWord {
    std::u32string written;
    std::u32string small_dotless;  // as the stages leave it, its capital I read as ı
    std::u32string small_dotted;   // or as i
};
using Name = std::vector<NameWord>;

// A word of a name: a capital and small letters ("Kargo", "KodBulut"), or an
// acronym of up to four capitals ("TS EN"); a heading's words in capitals are none.
bool is_name_word(const std::u32string& word)
{
    return word.size() > 1 && stages::is_capital_letter(word[0]) && (has_small_letter(word) || word.size() <= 4);
}

std::vector<Name> names_of(const std::u32string& source, const std::vector<Span>& words)
{
    std::vector<Name> names;
    Name name;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const Span& span = words[index];
        std::u32string word = source.substr(span.start, span.end - span.start);
        if (!is_name_word(word) || (!name.empty() && !capitalised_pair(source, words[index - 1], span))) {
            if (name.size() > 1) {
                names.push_back(name);
            }
            name.clear();
        }
        if (is_name_word(word)) {
            name.push_back({word, stages::small_letters(word, U'ı'), stages::small_letters(word, 'i')});
        }
    }
    if (name.size() > 1) {
        names.push_back(name);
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
    for (std::size_t offset = 0; offset < name.size(); ++offset) {
        const Span& word = words[first + offset];
        if (offset > 0 && optimized.compare(words[first + offset - 1].end, word.start - words[first + offset - 1].end,
                                            U" ") != 0) {
            return false;
        }
        const NameWord& name_word = name[offset];
        if (!spells(optimized, word, name_word.small_dotless) && !spells(optimized, word, name_word.small_dotted)) {
            return false;
        }
    }
    return true;
}

// The name that the optimised words from `first` on spell in small letters, or nullptr.
const Name* name_at(const std::u32string& optimized, const std::vector<Span>& words, std::size_t first,
                    const std::vector<Name>& names)
{
    for (const Name& name : names) {
        if (is_name_at(optimized, words, first, name)) {
            return &name;
        }
    }
    return nullptr;
}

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
    std::u32string small = optimized.substr(word.start, word.end - word.start);
    const Form* form = forms.capitals_for(small);
    if (!form) {
        return true;
    }
    // A name goes out as written: in small letters it may read as a word ("hızlı kargo").
    int cheaper = form->a_name ? 1 : costs.cheaper(small, form->written);
    if (cheaper < 0) {
        return false;
    }
    if (cheaper) {
        rewriting.replace(word, form->written);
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
    std::vector<Span> words = words_of(optimized);
    Rewriting rewriting(optimized);
    for (std::size_t index = 0; index < words.size();) {
        if (const Name* name = name_at(optimized, words, index, names)) {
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
