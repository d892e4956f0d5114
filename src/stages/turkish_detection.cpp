// is_turkish_prompt: decides whether a prompt is Turkish by weighing what its
// words say, so that no single word decides: a Turkish document with a list
// label "a)" or a quoted English title stays Turkish, and an English prompt
// whose words end like Turkish suffixes, or that names Kadıköy, does not
// become Turkish.
//
// Every word adds to one side or neither (the word lists are the engine's
// core_turkish_words and detection_words, from the rule file):
//   - Turkish: a function word (question words and particles, conjunctions,
//     postpositions, pronouns: "nedir", "için", "bu") 3 (another language's
//     text hardly ever holds one, while Turkish prompts are full of English
//     terms); another word of the
//     Turkish vocabulary 1; else a letter only Turkish has among the
//     languages prompts come in (ı, ğ, ş) 1, or a Turkish ending (-ları,
//     -iyor, -mek, ...) 1; a Turkish suffix after an apostrophe (Ankara'ya,
//     GPU'ları, `x`'e) 2, whatever the word before it;
//   - the other side: a function word of English, German, French, Spanish,
//     Italian, Dutch or Portuguese 2, another common word of theirs 1; a word
//     of Azerbaijani or another Turkic language written in Latin letters 2,
//     one with ə, or with ä, ê or ñ beside Turkish letters (Gagauz, Crimean
//     Tatar) 5, one with the Azerbaijani past tense (bitdi, etdi), an
//     Azerbaijani verb ending typed without ə (isteyirem), a case suffix
//     after a hyphen (Python-da), an ending after a stem of theirs
//     (resept-i), or an ending Turkish never writes (yatmir, tikib,
//     mektupni, istoriya; "ele" closing a request) 2; ý, ň or ţ, Gagauz's
//     -mAA and -nnAr (yazmaa), or a question closed by a bare passive
//     (nasıl yapıla?) 5; a letter of another Turkic language (q, x, ä, ê,
//     ñ) 2; another letter Turkish does not have (é, ß, w, ...), or an
//     English spelling ("sh", "ch", "gh", -ing), 1;
//     an English clitic ('s, 't) 1; an operator of code standing alone (=, <,
//     ==) 1;
//   - neither: numbers, single letters (list labels, variables), names (a
//     capitalised word inside a sentence), acronyms, words that only end
//     like a Turkish word ("popular", "similar"), and the foreign words of an
//     error message pasted after its name ("TypeError: Cannot read ...") or
//     before the Turkish word that names it ("... not found hatası").
// Clear signs of another Turkic language (4 or more) decide against Turkish
// unless the text also holds half as much of what only Turkish has: the
// function words Azerbaijani does not share (için, değil, nasıl), -Iyor, a
// suffix after an apostrophe. One word of theirs decides when the text holds
// nothing only Turkish has.
// A request asked in Turkish ends in Turkish: the last word that says
// anything adds 2 more when it is Turkish grammar, 1 when it is Turkish. The
// text is Turkish when the Turkish side weighs more, or as much with a
// Turkish function word or suffix among its evidence (a Turkish question
// about English terms: "Prompt engineering nedir?"), or when its first
// sentence is plainly Turkish (the request, before a pasted English text to
// translate).
// Where that evidence is thin (a text of a few words, or one with a sign of
// another Turkic language), the language arbiter (engine/language_arbiter.h)
// has the last word: "Qax rayonu turları" is Azerbaijani, though English
// writes q and x too and every other word of it could be Turkish.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/method_bodies.h"
#include "stages/text.h"

namespace stages {

namespace {

using host::Ref;

// Turkish inflectional endings, as a word not found in any list may carry
// them: after at least one letter, at the end of the word, or (the future
// and the present continuous) anywhere after its first letter. Written
// without Turkish letters: a dotless ı counts as i, as the host's
// case-insensitive matching has it, and the other letters as written.
const char32_t* const turkish_endings[] = {
    U"sini", U"sunu", U"isini", U"ini", U"unu", U"imi", U"umi", U"imizi", U"inizi",
    U"larim", U"lerim", U"larin", U"lerin", U"lari", U"leri",
    U"meyi", U"mayi", U"meye", U"maya", U"maci", U"meci",
    U"madim", U"medim", U"dim", U"tik", U"dik", U"duk", U"niz",
    U"dum", U"tum", U"tim", U"tuk", U"dunuz", U"tunuz",
    U"mek", U"mak", U"meli", U"mali",
    U"uruz", U"eriz", U"ariz",
    U"ledi", U"ladi", U"lemiş", U"lamiş", U"ler", U"lar",
    // the genitive, the case endings after a possessive, -mIş, -DIr, -AbIlIr, -ArAk
    U"inin", U"iniz", U"unun", U"ünün", U"ünun", U"inun", U"unin", U"ine", U"ina", U"une", U"una", U"üne",
    U"üna", U"inde", U"inda", U"unde", U"unda", U"ünde", U"ünda", U"inden", U"indan", U"undan", U"unden",
    U"ünden", U"ündan", U"miş", U"muş", U"müş", U"mis", U"mus", U"müs", U"dir", U"dur", U"dür", U"tir",
    U"tur", U"tür", U"ebilir", U"abilir", U"erek", U"arak", U"erak", U"arek",
    // the question particle written onto its word ("özetlermisin")
    U"misin", U"musun", U"müsün", U"misiniz", U"musunuz", U"müsünüz",
};
const char32_t* const turkish_infixes[] = {
    U"yacag", U"yeceg", U"acag", U"eceg", U"ecek", U"acak", U"iyor", U"uyor", U"yorum", U"yoruz", U"uyo", U"iyo",
};

// A Turkish suffix after an apostrophe: case endings (-a, -ya, -da, -dan,
// -ın, -nın, -la), plurals, -daki, the copula, possessives; also typed
// without Turkish letters.
constexpr const char* apostrophe_suffix =
    "(?:[yn]?[ae\xc4\xb1iu\xc3\xbc]|[yns]?[\xc4\xb1iu\xc3\xbc]n?|[dt][ae]n?|[dt][ae]ki|n?[dt][ae]n?|y?l[ae]|"
    "l[ae]r\\w*|[dt][\xc4\xb1iu\xc3\xbc]r|n?[\xc4\xb1iu\xc3\xbc]n|s[\xc4\xb1iu\xc3\xbc]\\w*|[\xc4\xb1iu\xc3\xbc]m\\w*)";

// English contractions and the possessive: don't, it's, we're, Kadıköy's.
constexpr const char* english_clitic = "(?:s|t|re|ll|ve|m|d)";

// Counting stops here: a longer text has long made its case.
constexpr std::size_t words_weighed = 400;

// The language arbiter is asked about a text the rules find Turkish when it
// has this many words or fewer (too few for word lists to tell Turkish from
// Azerbaijani) and nothing only Turkish has ("için", -Iyor), or a word of
// another Turkic language, or one with q or x; it overrules them when it gives
// Azerbaijani at least this confidence (0 to 1).
constexpr std::size_t arbiter_words = 12;
constexpr double arbiter_threshold = 0.6;

enum class Shape { Lower, Capitalised, AllCaps };

struct Evidence {
    int turkish = 0;
    int foreign = 0;
    bool turkish_grammar = false;  // a Turkish function word or suffix after an apostrophe
    bool turkic_spelling = false;  // a word only another Turkic language writes so (ə; Gagauz ä and ê; a bare passive)
    int turkic = 0;                // the signs of another Turkic language (part of `foreign`)
    int only_turkish = 0;          // the Turkish evidence those languages do not share (part of `turkish`)
    bool q_or_x = false;           // a word whose only letters foreign to Turkish are q and x
    bool turkic_word = false;      // a word of another Turkic language (listed, or with ə, q, x, ň, ý or ţ)
};

// The sets a call weighs words against, read from the engine once per call.
struct Vocabulary {
    Ref core;
    Ref turkish_function;
    Ref shared_with_azerbaijani;
    Ref foreign_function;
    Ref foreign_common;
    Ref turkic;
    Ref turkic_stems;
    Ref lookalikes;
};

// The words as a set to look words up in: the set itself, or a new frozenset
// of any other iterable a caller put in its place.
Ref as_set(Ref words)
{
    if (!words || PyAnySet_Check(words.get())) {
        return words;
    }
    return Ref::steal(PyFrozenSet_New(words.get()));
}

Ref word_list(PyObject* detection_words, const char* name)
{
    Ref list = Ref::steal(PyObject_GetItem(detection_words, host::constant(name)));
    if (!list && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        return Ref::steal(PySet_New(nullptr));  // an engine whose lists were replaced by fewer
    }
    return as_set(std::move(list));
}

bool read_vocabulary(PyObject* engine, Vocabulary& vocabulary)
{
    vocabulary.core = as_set(host::attr(engine, "core_turkish_words"));
    Ref lists = vocabulary.core ? host::attr(engine, "detection_words") : Ref();
    if (!lists) {
        return false;
    }
    std::pair<Ref*, const char*> wanted[] = {
        {&vocabulary.turkish_function, "turkish_function"},
        {&vocabulary.shared_with_azerbaijani, "shared_with_azerbaijani"},
        {&vocabulary.foreign_function, "foreign_function"},
        {&vocabulary.foreign_common, "foreign_common"},     {&vocabulary.turkic, "turkic"},
        {&vocabulary.turkic_stems, "turkic_stems"},         {&vocabulary.lookalikes, "suffix_lookalikes"},
    };
    for (auto& [set, name] : wanted) {
        *set = word_list(lists.get(), name);
        if (!*set) {
            return false;
        }
    }
    return true;
}

bool is_turkish_only_letter(char32_t c)
{
    return c == U'ı' || c == U'ğ' || c == U'ş' || c == U'İ' || c == U'Ğ' || c == U'Ş';
}

// Letters of the Latin-script languages prompts come in that Turkish does not
// have (â, î, û, ç, ö, ü are Turkish too).
bool is_foreign_letter(char32_t c)
{
    if (c == 'q' || c == 'w' || c == 'x' || c == 'Q' || c == 'W' || c == 'X') {
        return true;
    }
    if (c < 0xC0 || c > 0x24F || c == U'ç' || c == U'Ç' || c == U'ö' || c == U'Ö' || c == U'ü' || c == U'Ü' ||
        c == U'â' || c == U'Â' || c == U'î' || c == U'Î' || c == U'û' || c == U'Û' || is_turkish_only_letter(c) ||
        c == 0xD7 || c == 0xF7) {
        return false;
    }
    return true;
}

bool is_schwa(char32_t c) { return c == U'ə' || c == U'Ə'; }

// Letters of the other Turkic languages written in Latin letters (Azerbaijani
// and Uzbek q and x, Turkmen, Gagauz, Crimean Tatar): a word with one of them
// is not Turkish.
bool is_turkic_letter(char32_t c)
{
    switch (c) {
    case U'ä': case U'Ä': case U'ê': case U'Ê': case U'ţ': case U'Ţ': case U'ň': case U'Ň': case U'ý': case U'Ý':
    case U'ž': case U'Ž': case U'ñ': case U'Ñ': case 'q': case 'Q': case 'x': case 'X':
        return true;
    default:
        return false;
    }
}

// A letter that marks a word as another Turkic language's: q, x, ň, ý or ţ.
bool has_turkic_only_letter(const std::u32string& characters)
{
    return std::any_of(characters.begin(), characters.end(), [](char32_t c) {
        return c == 'q' || c == 'Q' || c == 'x' || c == 'X' || c == U'ň' || c == U'Ň' || c == U'ý' || c == U'Ý' ||
               c == U'ţ' || c == U'Ţ';
    });
}

// Turkmen's ň and ý and Gagauz's ţ: no language prompts come in writes them
// but those (and Czech, Slovak and Romanian, which are not Turkish either).
bool has_turkmen_or_gagauz_letter(const std::u32string& characters)
{
    return std::any_of(characters.begin(), characters.end(), [](char32_t c) {
        return c == U'ň' || c == U'Ň' || c == U'ý' || c == U'Ý' || c == U'ţ' || c == U'Ţ';
    });
}

// True when `word` is longer than `ending` and ends with it.
bool ends_with(const std::u32string& word, const std::u32string& ending)
{
    return word.size() > ending.size() && word.compare(word.size() - ending.size(), ending.size(), ending) == 0;
}

// True when `word` ends with one of `endings` (and is longer than it).
template <std::size_t count>
bool ends_with_one_of(const std::u32string& word, const std::u32string (&endings)[count])
{
    return std::any_of(std::begin(endings), std::end(endings),
                       [&](const std::u32string& ending) { return ends_with(word, ending); });
}

// Gagauz writes ä and ê, and Crimean Tatar ñ, beside Turkish letters (yapılêr,
// Valkaneştän, yazıñız), and Gagauz ends words with them (dilinä, içindä,
// açılmêêr); German, French, Spanish and Portuguese write those letters too,
// but never so (Universität, être, señor, você).
bool has_turkic_spelling(const std::u32string& characters, bool turkish_letter)
{
    bool turkic_letter = std::any_of(characters.begin(), characters.end(),
                                     [](char32_t c) { return c == U'ä' || c == U'ê' || c == U'ñ'; });
    if (!turkic_letter) {
        return false;
    }
    bool gagauz_ending = characters.back() == U'ä' || ends_with(characters, U"êr");
    return turkish_letter || gagauz_ending;
}

// The letters of the word that Turkish lacks are all q and x.
bool q_and_x_only(const std::u32string& characters)
{
    return std::all_of(characters.begin(), characters.end(), [](char32_t c) {
        return !is_turkic_letter(c) || c == 'q' || c == 'Q' || c == 'x' || c == 'X';
    });
}

bool is_voiceless(char32_t c)
{
    return c == U'ç' || c == 'f' || c == 'h' || c == 'k' || c == 'p' || c == 's' || c == U'ş' || c == 't';
}

bool is_high_vowel(char32_t c) { return c == U'ı' || c == 'i' || c == 'u' || c == U'ü'; }

// A d after a voiceless sound before a high vowel: Azerbaijani writes the past
// tense so (bitdi, etdi, getdi), Turkish always makes it t (bitti, etti, gitti).
// "sh" and "ch": Uzbek and English write these sounds so, Turkish never does;
// nor does it write "gh", or end a word in -ing ("paragliding", "nightlife").
bool has_foreign_digraph(const std::u32string& characters)
{
    for (std::size_t at = 0; at + 1 < characters.size(); ++at) {
        char32_t first = characters[at];
        if ((first == 's' || first == 'c' || first == 'g') && characters[at + 1] == 'h') {
            return true;
        }
    }
    return characters.size() >= 6 && ends_with(characters, U"ing");
}

bool has_azerbaijani_past(const std::u32string& characters)
{
    for (std::size_t at = 1; at + 1 < characters.size(); ++at) {
        if (characters[at] == 'd' && is_voiceless(characters[at - 1]) && is_high_vowel(characters[at + 1])) {
            return true;
        }
    }
    return false;
}

// Azerbaijani verb endings, typed without ə, that Turkish never writes: the
// present in -(y)Ir-əm, -(y)Ir-ik and the negative -mIr-əm (isteyirem,
// oxuyuram, bilmirem, anlamıram) where Turkish says -iyorum; its third person
// after -lA- (işleyir, hazırlayır) where Turkish says -liyor; "must" in -lIyAm
// (etmeliyem, yazmalıyam) where Turkish says -lIyIm.
bool has_azerbaijani_verb_ending(const std::u32string& characters)
{
    static const std::u32string endings[] = {
        U"yirem", U"yıram", U"yiram", U"yuram", U"yürem", U"mirem", U"mıram", U"miram", U"muram", U"mürem",
        U"yirik", U"mirik", U"liyem", U"lıyam", U"liyam", U"luyam", U"lüyem",
        U"leyir", U"layır", U"layir", U"teyir",
    };
    return characters.size() >= 7 && ends_with_one_of(characters, endings);
}

bool is_consonant(char32_t c)
{
    return std::u32string_view(U"bcçdfgğhjklmnprsştvyzqxw").find(c) != std::u32string_view::npos;
}

// A consonant before -nI that no Turkish noun drops a vowel after: zihin,
// karın, alın, izin, metin and beyin give zihni, karnın, alnı, iznin, metni,
// beyni, which Turkish does write.
bool is_consonant_kept_before_n(char32_t c)
{
    return std::u32string_view(U"bcçdfgğjkmpsşvqxw").find(c) != std::u32string_view::npos;
}

// Endings of the other Turkic languages, typed without their letters, that
// Turkish never writes on a word it does not know:
//   - Azerbaijani's negative present -mIr (yatmir, istəmir, anlamır), where
//     Turkish says -mIyor ("demir" and "emir" are Turkish words, looked up before);
//   - the converb and perfect -Ib (qurulub, tikdirib, yozib): Turkish ends no
//     word of its own in b ("-lib" and "-hub" are English: matplotlib, github);
//   - the accusative -nI and the genitive -nIn after a consonant (mektupni,
//     telefonımnın), where Turkish writes -I and -In;
//   - a Russian word in -iya, as all of them take it (istoriya, Gagauziya,
//     kompaniya, istoriyasını), where Turkish has tarih or -ya ("Kolombiya" is
//     a name, "edebiyat" no such ending).
bool has_other_turkic_ending(const std::u32string& characters)
{
    std::size_t size = characters.size();
    if (size < 5) {
        return false;
    }
    static const std::u32string russian_endings[] = {U"iya", U"iyası", U"iyasını", U"iyada", U"iyanın", U"iyaya",
                                                     U"iyasi", U"iyasini", U"iyanin"};
    auto russian_ending = [&](const std::u32string& ending) {
        return ends_with(characters, ending) && is_consonant(characters[size - ending.size() - 1]);
    };
    bool russian = size >= 7 && std::any_of(std::begin(russian_endings), std::end(russian_endings), russian_ending);
    if (russian) {
        return true;
    }
    char32_t last = characters[size - 1];
    bool negative_present = size >= 6 && last == 'r' && (characters[size - 2] == 'i' || characters[size - 2] == U'ı') &&
                            characters[size - 3] == 'm';
    bool converb = last == 'b' && is_high_vowel(characters[size - 2]) && !ends_with(characters, U"lib") &&
                   !ends_with(characters, U"hub");
    bool accusative = (last == 'i' || last == U'ı') && characters[size - 2] == 'n' &&
                      is_consonant_kept_before_n(characters[size - 3]);
    bool genitive = last == 'n' && is_high_vowel(characters[size - 2]) && characters[size - 3] == 'n' &&
                    is_consonant_kept_before_n(characters[size - 4]);
    return negative_present || converb || accusative || genitive;
}

// Gagauz's infinitive -mAA (yazmaa, etmää) and its -nnAr (okusunnar), where
// Turkish has -mAk and -nlAr: as plain a sign as its letters, for Gagauz
// shares with Turkish the words that only Turkish has beside Azerbaijani
// ("çok", "için", "bana").
bool has_gagauz_ending(const std::u32string& characters)
{
    static const std::u32string endings[] = {U"maa", U"mää", U"mee", U"nnar", U"nnär"};  // not -nner: "beginner"
    return characters.size() >= 5 && ends_with_one_of(characters, endings);
}

// Crimean Tatar asks "how is it done" with a bare passive (nasıl pişirile,
// nasil yapila, ne qoyula): a passive in -Il- and -A closing the question,
// right after its question word, where Turkish says "nasıl pişirilir".
// Turkish writes -lA verbs so only as imperatives ("sayfayı yenile"), which
// follow no question word.
bool is_bare_passive_after_question(const std::u32string& characters, const std::u32string& word_before)
{
    std::size_t size = characters.size();
    bool after_question = word_before == U"nasıl" || word_before == U"nasil" || word_before == U"ne";
    return after_question && size >= 6 && (characters[size - 1] == 'a' || characters[size - 1] == 'e') &&
           characters[size - 2] == 'l' && is_high_vowel(characters[size - 3]);
}

// The endings a word of another Turkic language takes, as detection looks for
// them after one of its stems ("resepti", "mezennesi", "istoriyasını"): case,
// possessive and plural endings of up to six letters.
bool is_turkic_ending(const std::u32string& ending)
{
    static const std::u32string endings[] = {
        U"i", U"ı", U"u", U"ü", U"e", U"a", U"ni", U"nı", U"nu", U"nü", U"si", U"sı", U"su", U"sü", U"yi", U"yı",
        U"yu", U"yü", U"ye", U"ya", U"na", U"ne", U"da", U"de", U"ta", U"te", U"dan", U"den", U"tan", U"ten",
        U"la", U"le", U"lar", U"ler", U"ları", U"leri", U"lari", U"in", U"ın", U"un", U"ün", U"nin", U"nın",
        U"nun", U"nün", U"dır", U"dir", U"dur", U"dür", U"daki", U"deki", U"ım", U"im", U"um", U"üm", U"m", U"n",
        U"ımız", U"imiz", U"mız", U"miz", U"niz", U"nız", U"sına", U"sine", U"ini", U"ını", U"unu", U"ünü",
        U"ine", U"ına", U"una", U"üne", U"inde", U"ında", U"unda", U"ünde", U"lara", U"lere", U"yla", U"yle",
        U"ıyla", U"iyle", U"nda", U"nde", U"sını", U"sini", U"sinı", U"sında", U"sinde",
        U"ların", U"lerin", U"larin", U"larda", U"lerde", U"lardan", U"lerden", U"lardır", U"lardir", U"lerdir",
        U"larını", U"larini", U"lerini", U"larına", U"larina", U"lerine",
    };
    return std::find(std::begin(endings), std::end(endings), ending) != std::end(endings);
}

// A word made only of the operators of code: "=", "==", "<", "->", "!=".
bool is_operator(const ClassifiedText& text, std::size_t start, std::size_t end)
{
    for (std::size_t at = start; at < end; ++at) {
        switch (text.at(at)) {
        case '=': case '<': case '>': case '!': case '+': case '*': case '/': case '%': case '&': case '|':
        case '^': case '-':
            break;
        default:
            return false;
        }
    }
    return !(end - start == 1 && (text.at(start) == '-' || text.at(start) == '*'));  // a bullet
}

bool is_sentence_end(char32_t c) { return c == '.' || c == '?' || c == '!' || c == ':' || c == U'…'; }

bool only_digits(const std::u32string& characters)
{
    for (char32_t c : characters) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// One whitespace-separated word of the text, cut into the parts that count.
struct Word {
    std::u32string base;    // the word characters before an apostrophe (or of the whole word)
    std::u32string suffix;  // the word characters after an apostrophe inside the word
    bool has_suffix = false;
    std::u32string before_hyphen;  // the word characters before a hyphen inside the word, and after it
    std::u32string after_hyphen;
    bool is_operator = false;
    char32_t last = 0;      // the word's last character, punctuation included
};

Word cut_word(const ClassifiedText& text, std::size_t start, std::size_t end)
{
    Word word;
    word.last = text.at(end - 1);
    word.is_operator = is_operator(text, start, end);
    for (std::size_t at = start; at < end; ++at) {
        if (is_apostrophe(text.at(at)) && !word.has_suffix && !word.base.empty() && text.is_word(at + 1) &&
            at + 1 < end) {
            word.has_suffix = true;
        } else if (text.at(at) == '-' && word.before_hyphen.empty() && !word.base.empty() && !word.has_suffix &&
                   text.is_word(at + 1)) {
            word.before_hyphen = word.base;
        } else if (text.is_word(at)) {
            (word.has_suffix ? word.suffix : word.base) += text.at(at);
        }
    }
    if (!word.before_hyphen.empty()) {
        word.after_hyphen = word.base.substr(word.before_hyphen.size());
    }
    return word;
}

// Azerbaijani writes a case suffix after a hyphen where Turkish puts an
// apostrophe ("Python-da", "Instagram-dan"), and an ordinal so after a number
// ("3-cü", "7-ci"); "check-in" and "USB-A" are no such thing.
bool has_azerbaijani_hyphen_suffix(const Word& word)
{
    static const std::u32string case_suffixes[] = {U"da", U"de", U"dan", U"den", U"də", U"dən"};
    static const std::u32string ordinals[] = {U"ci", U"cı", U"cu", U"cü"};
    const std::u32string& after = word.after_hyphen;
    if (word.before_hyphen.empty()) {
        return false;
    }
    if (only_digits(word.before_hyphen)) {
        return std::find(std::begin(ordinals), std::end(ordinals), after) != std::end(ordinals);
    }
    return word.before_hyphen.size() >= 2 &&
           std::find(std::begin(case_suffixes), std::end(case_suffixes), after) != std::end(case_suffixes);
}

std::string utf8(const std::u32string& characters)
{
    std::string out;
    for (char32_t c : characters) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lower case of a letter that needs no asking the host: ASCII, Latin-1,
// the Turkish letters and ə; 0 for any other.
char32_t simple_lower(char32_t c)
{
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 32;
    }
    switch (c) {
    case U'İ': return 'i';  // as the text stages lower-case it
    case U'Ğ': return U'ğ';
    case U'Ş': return U'ş';
    case U'Ə': return U'ə';
    case U'ı': case U'ğ': case U'ş': case U'ə':
        return c;
    default:
        return c >= 0xDF && c <= 0xFF ? c : 0;
    }
}

// A word's characters lower-cased as the text stages do it, and as a str.
struct Lowered {
    std::u32string characters;
    Ref text;
};

bool lower_word(const std::u32string& characters, Lowered& lowered)
{
    lowered.characters.clear();
    for (char32_t c : characters) {
        char32_t lower = simple_lower(c);
        if (!lower) {
            // A letter of another script: the host lower-cases it.
            std::string bytes = utf8(characters);
            Ref text = host::text(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
            lowered.text = text ? lower_text(text.get()) : Ref();
            return lowered.text && read_characters(lowered.text.get(), lowered.characters);
        }
        lowered.characters += lower;
    }
    std::string bytes = utf8(lowered.characters);
    lowered.text = host::text(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    return bool(lowered.text);
}

// How the word is written: lower case, capitalised, or in capitals.
Shape shape_of(const std::u32string& base, const std::u32string& lower)
{
    if (lower.size() != base.size()) {
        return Shape::Lower;
    }
    std::size_t changed = 0;
    for (std::size_t at = 0; at < base.size(); ++at) {
        changed += base[at] != lower[at];
    }
    if (changed == 0) {
        return Shape::Lower;
    }
    if (base[0] != lower[0] && changed == 1 && base.size() > 1) {
        return Shape::Capitalised;
    }
    return changed >= 2 && changed == base.size() ? Shape::AllCaps : Shape::Lower;
}

// 1 when re.fullmatch(pattern, text, re.IGNORECASE) matches, 0 when not, -1 on error.
int full_match(const char* pattern, PyObject* text)
{
    Ref ignore_case = host::module_attr("re", "IGNORECASE");
    Ref match = ignore_case ? call_re("fullmatch", {host::constant(pattern), text, ignore_case.get()}) : Ref();
    return match ? host::truth(match.get()) : -1;
}

// The word with ı written as i, as the endings are.
std::u32string dotless_folded(const std::u32string& word)
{
    std::u32string folded = word;
    for (char32_t& c : folded) {
        c = c == U'ı' ? U'i' : c;
    }
    return folded;
}

// True when the (lower-cased) word carries one of the Turkish endings.
bool has_turkish_ending(const std::u32string& word)
{
    std::u32string folded = dotless_folded(word);
    for (const char32_t* ending : turkish_endings) {
        if (ends_with(folded, ending)) {
            return true;
        }
    }
    for (const char32_t* infix : turkish_infixes) {
        std::size_t found = folded.find(infix, 1);
        if (found != std::u32string::npos) {
            return true;
        }
    }
    return false;
}

// "ne" and "mi" are also French and Italian words, but only Turkish ends a
// question with them ("anlamı ne?", "doğru mu?").
bool is_closing_question(const std::u32string& word)
{
    return word == U"ne" || word == U"mi" || word == U"mı" || word == U"mu" || word == U"mü" || word == U"Ne";
}

// The present continuous -Iyor: Turkish has it, Azerbaijani says -Ir.
bool has_present_continuous(const std::u32string& characters)
{
    return characters.find(U"yor") != std::u32string::npos;
}

// A verb in the present continuous: a high vowel, "yor", then nothing or a
// person or tense ending (yapıyor, aliyorum, gidiyorsunuz, çalışıyordu).
// No other language prompts come in writes this.
bool is_present_continuous_verb(const std::u32string& characters)
{
    static const std::u32string endings[] = {
        U"", U"um", U"sun", U"uz", U"sunuz", U"lar", U"du", U"dum", U"dun", U"duk", U"dunuz", U"dular",
        U"muş", U"mus", U"sa", U"ken", U"mu", U"muyum", U"musun", U"muyuz", U"musunuz",
    };
    std::size_t at = characters.rfind(U"yor");
    if (at == std::u32string::npos || at < 2 || !is_high_vowel(characters[at - 1])) {
        return false;
    }
    std::u32string ending = characters.substr(at + 3);
    return std::find(std::begin(endings), std::end(endings), ending) != std::end(endings);
}

// A word of at least two different letters and no digit.
bool is_real_word(const std::u32string& characters)
{
    bool different = false;
    for (char32_t c : characters) {
        if (c >= '0' && c <= '9') {
            return false;
        }
        different = different || c != characters[0];
    }
    return different;
}

class Weighing {
public:
    Weighing(const Vocabulary& vocabulary, bool text_in_capitals)
        : vocabulary_(vocabulary), text_in_capitals_(text_in_capitals)
    {
    }

    // Adds what one word says. False with an error set.
    // `in_message`: the word stands in an error message pasted after its
    // name ("TypeError: Cannot read properties of undefined ne demek?"),
    // whose English says nothing of the language the asker writes.
    bool weigh(const Word& word, bool starts_sentence, bool ends_sentence, bool in_message)
    {
        Evidence before = evidence_;
        bool weighed = weigh_word(word, starts_sentence, ends_sentence);
        if (in_message && evidence_.foreign > before.foreign) {
            evidence_ = before;
        }
        bool said = evidence_.turkish != before.turkish || evidence_.foreign != before.foreign;
        if (said) {
            last_said_grammar_ = evidence_.foreign == before.foreign && grammar_now_;
            last_said_turkish_ = evidence_.foreign == before.foreign;
            last_said_core_word_ = core_word_now_;
        }
        grammar_now_ = false;
        core_word_now_.clear();
        return weighed;
    }

    const Evidence& evidence() const { return evidence_; }

    // True when the last word that said anything was Turkish grammar, or Turkish.
    // A Turkish word with its ending on closes a request as grammar does
    // ("chatgpt prompt örnekleri"); only the last one is looked at for it.
    bool last_said_turkish_grammar() const
    {
        return last_said_grammar_ || (!last_said_core_word_.empty() && has_turkish_ending(last_said_core_word_));
    }
    bool last_said_turkish() const { return last_said_turkish_; }

    // The words with letters or digits weighed so far.
    std::size_t word_count() const { return word_count_; }

private:
    bool weigh_word(const Word& word, bool starts_sentence, bool ends_sentence)
    {
        if (word.is_operator) {
            evidence_.foreign += 1;
            return true;
        }
        if (word.base.empty() || !weigh_suffix(word)) {
            return word.base.empty();
        }
        ++word_count_;
        if (has_azerbaijani_hyphen_suffix(word)) {
            add_turkic_word();
            return true;
        }
        if (word.base.size() == 1 || only_digits(word.base)) {
            label_before_ = true;  // a list label, a variable or a number: the next word starts afresh
            word_before_.clear();
            return true;
        }
        starts_sentence = starts_sentence || label_before_;
        label_before_ = false;
        Lowered lowered;
        if (!lower_word(word.base, lowered)) {
            return false;
        }
        PyObject* base = lowered.text.get();
        std::u32string word_before = std::move(word_before_);
        word_before_ = lowered.characters;
        Shape shape = shape_of(word.base, lowered.characters);
        if (shape == Shape::Capitalised && !starts_sentence) {
            return true;  // a name: no evidence of a language
        }
        if (shape == Shape::AllCaps && !text_in_capitals_) {
            return weigh_acronym(word.base, base);
        }
        if (ends_sentence && is_closing_question(word.base)) {
            evidence_.turkish += 3;
            evidence_.turkish_grammar = grammar_now_ = true;
            return true;
        }
        if (ends_sentence && is_bare_passive_after_question(lowered.characters, word_before)) {
            return weigh_bare_passive(base);
        }
        if (ends_sentence && !word_before.empty() && lowered.characters == U"ele") {
            // Azerbaijani's "elə" (do) typed without ə, closing a request ("izah ele",
            // "tərcümə ele"); Turkish "ele" (to the hand) ends no sentence.
            add_turkic_word();
            return true;
        }
        return weigh_base(lowered.characters, base);
    }

    // A question closed by a bare passive: as plain a sign of Crimean Tatar as
    // its letters, unless Turkish has the word ("ne kabile").
    bool weigh_bare_passive(PyObject* word)
    {
        int core = in(vocabulary_.core, word);
        if (core != 0) {
            evidence_.turkish += core > 0 ? 1 : 0;
            return core > 0;
        }
        add_turkic(5);
        evidence_.turkic_spelling = evidence_.turkic_word = true;
        return true;
    }


    bool weigh_suffix(const Word& word)
    {
        if (!word.has_suffix) {
            return true;
        }
        Lowered suffix;
        if (!lower_word(word.suffix, suffix)) {
            return false;
        }
        int turkish = full_match(apostrophe_suffix, suffix.text.get());
        int english = turkish == 0 ? full_match(english_clitic, suffix.text.get()) : 0;
        if (turkish < 0 || english < 0) {
            return false;
        }
        evidence_.turkish += turkish ? 2 : 0;
        evidence_.only_turkish += turkish ? 2 : 0;
        evidence_.turkish_grammar = evidence_.turkish_grammar || turkish;
        grammar_now_ = grammar_now_ || turkish;
        evidence_.foreign += english;
        return true;
    }

    // -1 on error, else 1 when `word` is in `set`.
    static int in(const Ref& set, PyObject* word) { return PySet_Contains(set.get(), word); }

    // -1 on error, else 1 when the word is a stem of another Turkic language
    // with an ending on.
    int is_inflected_turkic(const std::u32string& characters) const
    {
        constexpr std::size_t shortest_stem = 5;
        constexpr std::size_t longest_ending = 6;
        for (std::size_t stem = characters.size() - 1; stem >= shortest_stem; --stem) {
            if (characters.size() - stem > longest_ending) {
                break;
            }
            if (!is_turkic_ending(characters.substr(stem))) {
                continue;
            }
            Ref stem_text = text_of(characters.substr(0, stem));
            int found = stem_text ? in(vocabulary_.turkic_stems, stem_text.get()) : -1;
            if (found != 0) {
                return found;
            }
        }
        return 0;
    }

    // An acronym says nothing, unless it is a word of another language written
    // in capitals, as code has them (SELECT, WHERE, UPDATE).
    bool weigh_acronym(const std::u32string& characters, PyObject* word)
    {
        if (characters.size() < 3) {
            return true;
        }
        int function = in(vocabulary_.foreign_function, word);
        int common = function == 0 ? in(vocabulary_.foreign_common, word) : 0;
        if (function < 0 || common < 0) {
            return false;
        }
        evidence_.foreign += function ? 2 : common;
        return true;
    }

    void add_turkic(int weight)
    {
        evidence_.foreign += weight;
        evidence_.turkic += weight;
    }

    // A word of another Turkic language: listed, or in one of their forms.
    void add_turkic_word()
    {
        add_turkic(2);
        evidence_.turkic_word = true;
    }

    bool weigh_base(const std::u32string& characters, PyObject* word)
    {
        bool schwa = false, turkic_letter = false, turkish_letter = false, foreign_letter = false;
        for (char32_t c : characters) {
            schwa = schwa || is_schwa(c);
            turkic_letter = turkic_letter || is_turkic_letter(c);
            turkish_letter = turkish_letter || is_turkish_only_letter(c);
            foreign_letter = foreign_letter || is_foreign_letter(c);
        }
        if (schwa || has_turkmen_or_gagauz_letter(characters) ||
            (turkic_letter && has_turkic_spelling(characters, turkish_letter))) {
            add_turkic(5);
            evidence_.turkic_spelling = evidence_.turkic_word = true;
            return true;
        }
        if (has_azerbaijani_past(characters)) {
            add_turkic_word();
            return true;
        }
        int function = in(vocabulary_.turkish_function, word);
        if (function != 0) {
            return function > 0 && weigh_turkish_function(word);
        }
        int turkic = in(vocabulary_.turkic, word);
        if (turkic != 0) {
            add_turkic_word();
            return turkic > 0;
        }
        if (is_present_continuous_verb(characters)) {
            // As plain a sign as a function word: a Turkish verb, which an
            // English error message quoted before it does not outweigh.
            evidence_.turkish += 3;
            evidence_.only_turkish += 3;
            evidence_.turkish_grammar = grammar_now_ = true;
            return true;
        }
        std::pair<const Ref&, int> lists[] = {
            {vocabulary_.foreign_function, -2}, {vocabulary_.foreign_common, -1}, {vocabulary_.core, 1},
        };
        for (const auto& [set, weight] : lists) {
            int found = in(set, word);
            if (found < 0) {
                return false;
            }
            if (found) {
                (weight > 0 ? evidence_.turkish : evidence_.foreign) += weight > 0 ? weight : -weight;
                if (weight > 0) {
                    core_word_now_ = characters;
                }
                return true;
            }
        }
        // Looked for in the first words only, where a short prompt makes its
        // case: each try is a lookup, and a longer text has other words to tell.
        int inflected_turkic = word_count_ <= arbiter_words ? is_inflected_turkic(characters) : 0;
        if (inflected_turkic != 0) {
            add_turkic_word();
            return inflected_turkic > 0;
        }
        if (has_azerbaijani_verb_ending(characters) || has_other_turkic_ending(characters)) {
            add_turkic_word();
            return true;
        }
        if (has_gagauz_ending(characters)) {
            add_turkic(5);
            evidence_.turkic_spelling = evidence_.turkic_word = true;
            return true;
        }
        if (foreign_letter && turkic_letter) {
            if (!turkish_letter && q_and_x_only(characters)) {
                // English writes them as well as Azerbaijani ("regex", "proqnoz"):
                // no weight, and the arbiter is asked.
                evidence_.q_or_x = true;
            } else if (is_real_word(characters)) {
                // q and x in a word of one letter repeated, or among digits, stand for something ("05xx xxx").
                // Beside Turkish letters q and x make an Azerbaijani word ("uşaq", "qış"), and
                // ň, ý and ţ are Turkmen's and Gagauz's alone; ä, ê, ñ and ž are theirs too,
                // but also German's, French's, Spanish's ("jalapeño soslu tavuk tarifi").
                add_turkic(2);
                evidence_.turkic_word = evidence_.turkic_word || has_turkic_only_letter(characters);
            }
            return true;
        }
        if (foreign_letter || turkish_letter) {
            (foreign_letter ? evidence_.foreign : evidence_.turkish) += 1;
            return true;
        }
        if (has_foreign_digraph(characters)) {
            evidence_.foreign += 1;
            return true;
        }
        int lookalike = in(vocabulary_.lookalikes, word);
        if (lookalike < 0) {
            return false;
        }
        int ending = lookalike == 0 && has_turkish_ending(characters) ? 1 : 0;
        evidence_.turkish += ending;
        evidence_.only_turkish += ending && has_present_continuous(characters) ? 2 : 0;
        return true;
    }

    // A Turkish function word; Azerbaijani has some of them too.
    bool weigh_turkish_function(PyObject* word)
    {
        int shared = in(vocabulary_.shared_with_azerbaijani, word);
        if (shared < 0) {
            return false;
        }
        evidence_.turkish += 3;
        evidence_.only_turkish += shared ? 0 : 3;
        evidence_.turkish_grammar = grammar_now_ = true;
        return true;
    }

    const Vocabulary& vocabulary_;
    bool text_in_capitals_;
    bool label_before_ = false;
    std::size_t word_count_ = 0;     // the words with letters or digits so far, this one included
    std::u32string word_before_;     // the word weighed last, lower-cased
    bool grammar_now_ = false;       // the word being weighed is Turkish grammar
    bool last_said_grammar_ = false;
    bool last_said_turkish_ = false;
    std::u32string core_word_now_;   // the word being weighed, when it is a word of the Turkish vocabulary
    std::u32string last_said_core_word_;
    Evidence evidence_;
};

// 1 when no lower-case letter stands in the text (it is typed in capitals), 0 when one does, -1 on error.
int written_in_capitals(PyObject* text)
{
    Ref upper = host::call_method(text, "upper");
    if (!upper) {
        return -1;
    }
    return PyUnicode_Compare(upper.get(), text) == 0 ? 1 : 0;
}

// What the rules make of the evidence of the words.
bool rules_find_turkish(const Weighing& weighing, const Evidence& first_sentence)
{
    const Evidence& evidence = weighing.evidence();
    if (evidence.turkic_spelling) {
        // Azerbaijani and Gagauz share most of their words with Turkish: only a
        // text that is overwhelmingly Turkish may mention a word of theirs.
        return evidence.turkish >= 3 * evidence.foreign;
    }
    if ((evidence.turkic >= 4 && evidence.turkic >= 2 * evidence.only_turkish) ||
        (evidence.turkic_word && evidence.only_turkish == 0)) {
        // Signs of another Turkic language, and little or nothing of what only Turkish has.
        return false;
    }
    // A request asked in Turkish ends in Turkish: a question word or particle,
    // a function word or a suffix closes it ("Battle of the sexes teriminin
    // anlamı ne?"), or at least a Turkish word ("regex email doğrulama").
    int turkish = evidence.turkish + (weighing.last_said_turkish_grammar() ? 2 : weighing.last_said_turkish() ? 1 : 0);
    bool plainly_turkish_request =
        first_sentence.turkish >= 4 && first_sentence.turkish >= 2 * first_sentence.foreign;
    bool weighs_more = turkish > evidence.foreign || (turkish == evidence.foreign && evidence.turkish_grammar);
    return weighs_more || plainly_turkish_request;
}

// lingua takes its text as UTF-8: a lone surrogate cannot be handed over.
bool encodes_as_utf8(const std::u32string& characters)
{
    return std::none_of(characters.begin(), characters.end(),
                        [](char32_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

// 1 when the language arbiter finds the text clearly Azerbaijani, 0 when it
// does not or the engine has none (language_arbiter set to None), -1 on error.
int arbiter_finds_azerbaijani(PyObject* engine, const std::u32string& characters)
{
    Ref arbiter = host::attr(engine, "language_arbiter");
    if (!arbiter || arbiter.get() == Py_None) {
        return arbiter ? 0 : -1;
    }
    // Lower-cased, İ becomes i and a combining dot, which lingua's letter
    // models hardly know: "ACİL CV LAZIM" would read as Azerbaijani.
    std::u32string asked = characters;
    std::replace(asked.begin(), asked.end(), U'İ', U'i');
    Ref text = text_of(asked);
    Ref language = text ? host::attr(engine, "arbiter_language") : Ref();
    Ref confidence = language ? host::call_method(arbiter.get(), "compute_language_confidence",
                                                  {text.get(), language.get()})
                              : Ref();
    if (!confidence) {
        return -1;
    }
    double azerbaijani = PyFloat_AsDouble(confidence.get());
    if (azerbaijani == -1.0 && PyErr_Occurred()) {
        return -1;
    }
    return azerbaijani >= arbiter_threshold ? 1 : 0;
}

// A POSIX error code: EACCES, ENOENT, ECONNREFUSED.
bool is_error_code(const std::u32string& base)
{
    return base.size() >= 4 && base[0] == 'E' &&
           std::all_of(base.begin(), base.end(), [](char32_t c) { return c >= 'A' && c <= 'Z'; });
}

// The name of an error before its message: "TypeError:", "error:", "EACCES:",
// or the stand-in of a protected identifier ("0:"), as language detection sees it.
bool opens_error_message(const Word& word)
{
    const std::u32string& base = word.base;
    return word.last == ':' && (base == U"0" || base == U"error" || base == U"Error" || base == U"ERROR" ||
                                ends_with(base, U"Error") || ends_with(base, U"Exception") || is_error_code(base));
}

// One whitespace-separated word of the text, and where it stands.
struct PlacedWord {
    Word word;
    bool after_line_break;  // a line break stands in the whitespace before it
    bool ends_text;
};

// The words of the text, as many as weighing can take.
std::vector<PlacedWord> placed_words(const ClassifiedText& text)
{
    std::vector<PlacedWord> words;
    std::size_t position = 0;
    while (position < text.size() && words.size() < 4 * words_weighed) {
        bool line_break = false;
        while (position < text.size() && text.is_space(position)) {
            line_break = line_break || text.at(position) == '\n';
            ++position;
        }
        std::size_t end = position;
        while (end < text.size() && !text.is_space(end)) {
            ++end;
        }
        if (end == position) {
            break;
        }
        words.push_back({cut_word(text, position, end), line_break, end == text.size()});
        position = end;
    }
    return words;
}

// Turkish names what it quotes as an error or a warning after it ("cannot find
// module react-dom hatası", "... hatasını nasıl çözerim").
bool names_an_error_before_it(const Word& word)
{
    static const std::u32string names[] = {U"hatası", U"hatasını", U"hatasının", U"hatasıyla", U"hatasi",
                                           U"hatasini", U"uyarısı", U"uyarısını", U"uyarisi"};
    return std::find(std::begin(names), std::end(names), word.base) != std::end(names);
}

bool ends_a_message(const Word& word) { return word.last != ':' && is_sentence_end(word.last); }

// Which words stand in a pasted error message, whose English says nothing of
// the asker's language: after the error's name up to the end of its sentence or
// line ("TypeError: Cannot read ..."), and before the Turkish word that names it,
// back to the start of its line or sentence ("cannot find module x hatası").
std::vector<bool> in_error_messages(const std::vector<PlacedWord>& words)
{
    std::vector<bool> in_message(words.size(), false);
    bool after_name = false;
    for (std::size_t index = 0; index < words.size(); ++index) {
        after_name = after_name && !words[index].after_line_break;
        in_message[index] = after_name;
        if (opens_error_message(words[index].word)) {
            after_name = true;
        } else if (ends_a_message(words[index].word)) {
            after_name = false;
        }
    }
    for (std::size_t index = 0; index < words.size(); ++index) {
        if (!names_an_error_before_it(words[index].word)) {
            continue;
        }
        for (std::size_t before = index; before > 0; --before) {
            const PlacedWord& word = words[before - 1];
            if (ends_a_message(word.word) || words[before].after_line_break || in_message[before - 1]) {
                break;
            }
            in_message[before - 1] = true;
        }
    }
    return in_message;
}

// The decision for a text with some non-whitespace; -1 on error.
int decide(PyObject* engine, PyObject* text)
{
    Vocabulary vocabulary;
    ClassifiedText classified;
    int in_capitals = written_in_capitals(text);
    if (in_capitals < 0 || !read_vocabulary(engine, vocabulary) || !classify_text(text, classified)) {
        return -1;
    }
    std::vector<PlacedWord> words = placed_words(classified);
    std::vector<bool> in_message = in_error_messages(words);
    Weighing weighing(vocabulary, in_capitals == 1);
    bool starts_sentence = true;
    Evidence first_sentence;
    bool in_first_sentence = true;
    for (std::size_t index = 0; index < words.size() && weighing.word_count() < words_weighed; ++index) {
        const Word& word = words[index].word;
        bool ends_sentence = is_sentence_end(word.last) || words[index].ends_text;
        if (!weighing.weigh(word, starts_sentence, ends_sentence, in_message[index])) {
            return -1;
        }
        starts_sentence = is_sentence_end(word.last) || word.base.empty();
        if (in_first_sentence && is_sentence_end(word.last)) {
            first_sentence = weighing.evidence();
            in_first_sentence = false;
        }
    }
    if (!rules_find_turkish(weighing, first_sentence)) {
        return 0;
    }
    const Evidence& evidence = weighing.evidence();
    bool thin_evidence =
        (weighing.word_count() <= arbiter_words && evidence.only_turkish == 0) || evidence.turkic_word ||
        evidence.q_or_x;
    if (!thin_evidence || !encodes_as_utf8(classified.characters)) {
        return 1;
    }
    int azerbaijani = arbiter_finds_azerbaijani(engine, classified.characters);
    return azerbaijani < 0 ? -1 : azerbaijani == 0;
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
