// split_into_sentences and normalize_sentence: cutting a prompt into
// sentences and bringing each to one plain, lower-case form.
#include "core/method_bodies.h"
#include "stages/text.h"

#include <utility>

namespace stages {

namespace {

using host::Ref;

// A sentence ends after '.', '?' or '!' followed by whitespace.
constexpr const char* sentence_boundary = "(?<=[.?!])\\s+";

// A ',', ';' or ':' right after a word character, and only where it closes a
// clause (whitespace or the end follows): the marks inside "10:30", "3,5",
// "https://" or "1,2,3" carry meaning and stay. So does a comma after a
// number, which keeps the items of a list of amounts apart ("ben 3.200, ali
// 1.800"), and one between a word in -ı/-i/-u/-ü and a verbal noun in -mA,
// -mAk or -mAsI: without it the first reads as the object of the second
// ("temel farkları, inceleme alanlarını" would read "examining the
// differences"). A comma stays, too, before a number ("servise gönderdim, 20
// gün sonra" would read "sent it 20 days later") and before the last items of
// a list ("batarya, montaj ve kablolama" would read "battery mounting and
// cabling").
constexpr const char* clause_mark =
    "(?<=\\w)(?:[;:]|(?:(?<![ıiuü\\d]),|(?<=[ıiuü]),(?!\\s\\w+m[ae](?:k|s[ıi])?(?![\\w'’])))"
    "(?!\\s[\\d%])(?!(?:\\s[\\w'’]+,?){1,4}\\s(?:ve|veya|ya\\sda)(?![\\w'’])))(?=\\s|$)";

// The marks that go in a sentence whose commas set off a list: ';' and ':'
// only. A list is three commas or more, or two with an item of one or two
// words between them (see short_list_item). Its commas keep the items apart
// ("doz, nasıl verileceği, saklama, ne zaman doktora gidilmeli"; "kızartma,
// yağlı et, tereyağlı hamur işleri" would read "fried fatty meat"); without
// them the items run into each other. Other commas go, but for the ones
// clause_mark keeps: each costs a token.
constexpr const char* list_clause_mark = "(?<=\\w)[;:](?=\\s|$)";

// Two commas with one or two words between them: the middle item of a list.
constexpr const char* short_list_item = "(?<=\\w),(?:\\s[\\w'’-]+){1,2},(?=\\s|$)";

// A comma that closes a clause, as clause_mark finds one before its exceptions.
constexpr const char* clause_comma = "(?<=\\w),(?=\\s|$)";

constexpr const char* whitespace_run = "\\s+";

// Appends each piece, stripped, unless nothing is left of it.
bool append_stripped_pieces(PyObject* sentences, PyObject* pieces)
{
    Ref iterator = Ref::steal(PyObject_GetIter(pieces));
    if (!iterator) {
        return false;
    }
    while (Ref piece = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref sentence = strip_text(piece.get());
        if (!sentence) {
            return false;
        }
        int non_empty = host::truth(sentence.get());
        if (non_empty < 0 || (non_empty && PyList_Append(sentences, sentence.get()) < 0)) {
            return false;
        }
    }
    return !PyErr_Occurred();
}

// The engine's core Turkish words, which tell "ALICI" (alıcı) from "API",
// when it has them as a set; `words` stays empty when it has not. False with
// an error set.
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

// 1 when the commas of the (lower-cased) sentence set off a list, 0 when not, -1 on error.
int sets_off_a_list(PyObject* lowered)
{
    Ref commas = call_re("findall", {host::constant(clause_comma), lowered});
    Py_ssize_t comma_count = commas ? PyList_Size(commas.get()) : -1;
    if (comma_count < 0) {
        return -1;
    }
    if (comma_count != 2) {
        return comma_count > 2;
    }
    Ref middle_item = call_re("search", {host::constant(short_list_item), lowered});
    return middle_item ? middle_item.get() != Py_None : -1;
}

}  // namespace

PyObject* split_into_sentences(PyObject*, PyObject* const* arguments)
{
    PyObject* text = arguments[0];
    Ref sentences = Ref::steal(PyList_New(0));
    if (!sentences || host::length(text) == 0) {
        return sentences.release();
    }
    PyObject* line_feed = host::constant("\n");
    PyObject* space = host::constant(" ");
    if (!line_feed || !space) {
        return nullptr;
    }
    Ref one_line = Ref::steal(PyUnicode_Replace(text, line_feed, space, -1));
    if (!one_line) {
        return nullptr;
    }
    Ref stripped = strip_text(one_line.get());
    if (!stripped) {
        return nullptr;
    }
    Ref pieces = call_re("split", {host::constant(sentence_boundary), stripped.get()});
    if (!pieces || !append_stripped_pieces(sentences.get(), pieces.get())) {
        return nullptr;
    }
    return sentences.release();
}

PyObject* normalize_sentence(PyObject* engine, PyObject* const* arguments)
{
    PyObject* sentence = arguments[0];
    if (host::length(sentence) == 0) {
        return new_empty_text();
    }
    Ref turkish_words;
    if (!turkish_words_of(engine, turkish_words)) {
        return nullptr;
    }
    Ref lowered = lower_sentence(sentence, turkish_words.get());
    if (!lowered) {
        return nullptr;
    }
    int list = sets_off_a_list(lowered.get());
    if (list < 0) {
        return nullptr;
    }
    const char* marks = list ? list_clause_mark : clause_mark;
    Ref unmarked = call_re("sub", {host::constant(marks), host::constant(""), lowered.get()});
    if (!unmarked) {
        return nullptr;
    }
    Ref spaced = call_re("sub", {host::constant(whitespace_run), host::constant(" "), unmarked.get()});
    if (!spaced) {
        return nullptr;
    }
    return strip_text(spaced.get()).release();
}

}  // namespace stages
