// is_turkish_prompt: decides whether a prompt is Turkish, from foreign
// marker words, Turkish letters, common Turkish words (the engine's
// core_turkish_words) and Turkish suffixes, in that order.
#include <cstddef>

#include "core/method_bodies.h"
#include "stages/text.h"

namespace stages {

namespace {

using host::Ref;

// Words that, standing alone, show a prompt is not Turkish; one of them
// anywhere decides, ahead of every Turkish sign. So a word belongs here only
// when no Turkish text, also Turkish typed without Turkish letters, has it as
// a word of its own.
const char* const foreign_indicator_words[] = {
    // The first twenty markers, kept as they were.
    "please", "the", "and", "for", "from", "with", "could", "would", "should", "our", "your",
    "bitte", "und", "f\xc3\xbcr", "der", "die", "das", "eine", "ist", "sind",
    // English function words: short English prompts have hardly any content
    // word without a Turkish-looking ending (popular, similar, controller,
    // compiler, ...), but nearly always one of these. None is a Turkish word
    // nor the ASCII spelling of one.
    "this", "that", "these", "those", "what", "which", "who", "whom", "whose", "why", "how", "when",
    "there", "you", "me", "my", "we", "they", "them", "their", "she", "its", "to", "are", "was",
    "were", "been", "being", "does", "did", "have", "will", "shall", "might", "must",
    "into", "because", "without", "between", "through", "than", "then", "also", "just",
    "very", "some", "only", "thanks", "thank",
    // The article and "it": "Implement a circular buffer in C.", "Design a
    // modular kitchen layout." carry no other sign of English. Turkish has
    // both only as rare words (the interjection "a", "it" for dog or push!),
    // but a Turkish prompt may also hold a standalone "a" as a variable, a
    // column or an option label ("topla(a, b)", "A sütunu", "a) 5"). Such a
    // prompt is then passed on unchanged, which costs a saving; an English
    // prompt taken for Turkish is rewritten and lower-cased, which costs its
    // meaning, so the article is worth it.
    "a", "it",
    // Quantifiers and comparatives: "Is regular exercise enough?", "Bigger or
    // smaller batch size?" carry no other function word than these.
    "more", "most", "much", "many", "any", "every", "each", "other", "such", "both", "same",
    "enough", "better", "bigger", "smaller",
    // English request verbs, the usual first word of an English prompt.
    "make", "create", "write", "explain", "describe", "give", "tell", "suggest", "summarize", "summarise",
    "find", "recommend", "draw", "calculate", "provide", "compare", "rewrite",
    // German function words and request verbs, on the same grounds.
    "ich", "nicht", "ein", "einen", "einem", "einer", "eines", "aber", "auch", "wir", "sie", "bist",
    "haben", "habe", "wird", "werden", "kann", "dass", "wie", "warum", "welche", "diese", "dieser",
    "dieses", "danke", "mich", "uns", "von", "noch", "schon", "sehr", "kein", "keine", "wenn", "sich",
    "\xc3\xbc" "ber", "mein", "meine", "m\xc3\xb6" "chte", "schreibe", "erkl\xc3\xa4re", "erstelle",
    // Left out because Turkish has them as words: of and be (interjections;
    // "of" also stands in the English error messages Turkish prompts quote,
    // "list index out of range"), is (iş),
    // can, an, on, at, in, as, do (the note), has, had, her, his, him (hım),
    // he (colloquial yes), us, am, or (ör), no ("No: 5" in addresses), not,
    // yes (ye's), top, ten, men, sir, boy, bar, set; German er, es, hat, dem,
    // den, dir (-dir), mit (mit, MİT), oder (öder), nur, bin.
    // Left out because Turkish prompts quote them as technical terms standing
    // alone, or use as verbs with etmek ("implement eder misin"): where (SQL),
    // list, use, show, build, design, check, fix, return, update, refactor,
    // implement, optimize, review, debug, deploy, generate, translate, if,
    // while, go, help; about ("about kısmı" of a profile) and best ("best
    // practice"); cannot (in quoted error messages).
};

// Common Turkish words too short to count on their length alone.
const char* const short_turkish_words[] = {
    "m\xc4\xb1", "mi", "mu", "m\xc3\xbc", "da", "de", "ne", "o",
};

// Letters only Turkish uses among the languages prompts come in (not ö and ü,
// which German has too).
const Py_UCS4 turkish_letters[] = {0x00C7, 0x00E7, 0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F};

// Turkish inflectional endings; a clean word of a prompt that ends in one of
// them (case ignored) makes the prompt Turkish. One pattern of 428 code points.
constexpr const char* turkish_suffixes =
    "\\w+(?:sini|sunu|isini|sunu|ini|unu|imi|umi|imizi|inizi)\\b"
    "|\\w+(?:larim|lerim|larin|lerin|lari|leri)\\b"
    "|\\w+(?:meyi|mayi|meye|maya|maci|meci)\\b"
    "|\\w+(?:yacag|yeceg|acag|eceg|ecek|acak)\\w*\\b"
    "|\\w+(?:iyor|uyor|iyor|uyor|yorum|yoruz|uyo|iyo)\\w*\\b"
    "|\\w+(?:madim|medim|dim|dim|tik|tik|dik|duk|niz|niz)\\b"
    "|\\w+(?:dum|tum|dim|tim|duk|tuk|dunuz|tunuz)\\b"
    "|\\w+(?:mek|mak|meli|mali)\\b"
    "|\\w+(?:uruz|uruz|eriz|ariz)\\b"
    "|\\w+(?:ledi|ladi|lemi\xc5\x9f|lam\xc4\xb1\xc5\x9f|ler|lar)\\b";

constexpr const char* non_word_character = "[^\\w]";

template <std::size_t count>
Ref make_word_set(const char* const (&words)[count])
{
    Ref set = Ref::steal(PySet_New(nullptr));
    if (!set) {
        return set;
    }
    for (const char* word : words) {
        Ref text = Ref::steal(PyUnicode_FromString(word));
        if (!text || PySet_Add(set.get(), text.get()) < 0) {
            return Ref();
        }
    }
    return set;
}

// The fixed tables as sets, made at first use and kept for the life of the
// process (borrowed; NULL with an error pending only when memory runs out).
PyObject* foreign_indicators()
{
    static PyObject* made = nullptr;
    if (!made) {
        made = make_word_set(foreign_indicator_words).release();
    }
    return made;
}

PyObject* short_words()
{
    static PyObject* made = nullptr;
    if (!made) {
        made = make_word_set(short_turkish_words).release();
    }
    return made;
}

// [re.sub("[^\w]", "", word) for word in words]
Ref clean_each(PyObject* words)
{
    Py_ssize_t count = PyList_Size(words);
    Ref cleaned = Ref::steal(PyList_New(0));
    if (!cleaned) {
        return cleaned;
    }
    for (Py_ssize_t index = 0; index < count; ++index) {
        PyObject* word = PyList_GetItem(words, index);  // borrowed
        Ref clean = call_re("sub", {host::constant(non_word_character), host::constant(""), word});
        if (!clean || PyList_Append(cleaned.get(), clean.get()) < 0) {
            return Ref();
        }
    }
    return cleaned;
}

// 1 when a member of `words` (a list) is a foreign marker, 0 if none, -1 on error.
int has_foreign_indicator(PyObject* words)
{
    PyObject* indicators = foreign_indicators();
    if (!indicators) {
        return -1;
    }
    Py_ssize_t count = PyList_Size(words);
    for (Py_ssize_t index = 0; index < count; ++index) {
        int found = PySet_Contains(indicators, PyList_GetItem(words, index));
        if (found != 0) {
            return found;
        }
    }
    return 0;
}

bool has_turkish_letter(PyObject* text)
{
    Py_ssize_t length = host::length(text);
    for (Py_ssize_t index = 0; index < length; ++index) {
        Py_UCS4 character = PyUnicode_ReadChar(text, index);
        for (Py_UCS4 letter : turkish_letters) {
            if (character == letter) {
                return true;
            }
        }
    }
    return false;
}

// 1 when a member of `matched` is longer than two code points or one of the
// short Turkish words, 0 if none, -1 on error.
int has_telling_core_word(PyObject* matched)
{
    PyObject* short_ones = short_words();
    Ref iterator = Ref::steal(PyObject_GetIter(matched));
    if (!short_ones || !iterator) {
        return -1;
    }
    while (Ref word = Ref::steal(PyIter_Next(iterator.get()))) {
        Py_ssize_t length = PyObject_Size(word.get());
        if (length < 0) {
            return -1;
        }
        int telling = length > 2 ? 1 : PySet_Contains(short_ones, word.get());
        if (telling != 0) {
            return telling;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// 1 when clean_words_set.intersection(engine.core_turkish_words) holds a
// telling word, 0 if not, -1 on error.
int has_core_word(PyObject* engine, PyObject* clean_words_set)
{
    Ref core_words = host::attr(engine, "core_turkish_words");
    if (!core_words) {
        return -1;
    }
    Ref matched = host::call_method(clean_words_set, "intersection", {core_words.get()});
    if (!matched) {
        return -1;
    }
    return has_telling_core_word(matched.get());
}

// 1 when re.match(turkish_suffixes, word, re.IGNORECASE) matches a word of the set, 0 if none, -1 on error.
int has_turkish_suffix(PyObject* clean_words_set)
{
    Ref iterator = Ref::steal(PyObject_GetIter(clean_words_set));
    if (!iterator) {
        return -1;
    }
    while (Ref word = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref ignore_case = host::module_attr("re", "IGNORECASE");
        if (!ignore_case) {
            return -1;
        }
        Ref match = call_re("match", {host::constant(turkish_suffixes), word.get(), ignore_case.get()});
        if (!match) {
            return -1;
        }
        int matched = host::truth(match.get());
        if (matched != 0) {
            return matched;
        }
    }
    return PyErr_Occurred() ? -1 : 0;
}

// The decision for a prompt with some non-whitespace; -1 on error.
int decide(PyObject* engine, PyObject* text)
{
    Ref lowered = lower_text(text);
    Ref input_words = lowered ? split_words(lowered.get()) : Ref();
    Ref clean_words = input_words ? clean_each(input_words.get()) : Ref();
    if (!clean_words) {
        return -1;
    }
    int foreign = has_foreign_indicator(clean_words.get());
    if (foreign != 0) {
        return foreign < 0 ? -1 : 0;
    }
    if (has_turkish_letter(text)) {
        return 1;
    }
    Ref clean_words_set = Ref::steal(PySet_New(clean_words.get()));
    if (!clean_words_set) {
        return -1;
    }
    int core = has_core_word(engine, clean_words_set.get());
    if (core != 0) {
        return core;
    }
    return has_turkish_suffix(clean_words_set.get());
}

}  // namespace

PyObject* is_turkish_prompt(PyObject* engine, PyObject* const* arguments)
{
    PyObject* text = arguments[0];
    if (host::length(text) == 0) {
        Py_RETURN_FALSE;
    }
    Ref stripped = strip_text(text);
    if (!stripped) {
        return nullptr;
    }
    if (host::length(stripped.get()) == 0) {
        Py_RETURN_FALSE;
    }
    int turkish = decide(engine, text);
    if (turkish < 0) {
        return nullptr;
    }
    return PyBool_FromLong(turkish);
}

}  // namespace stages
