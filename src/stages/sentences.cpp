// split_into_sentences and normalize_sentence: cutting a prompt into
// sentences and bringing each to one plain, lower-case form.
#include "core/method_bodies.h"
#include "stages/text.h"

namespace stages {

namespace {

using host::Ref;

// A sentence ends after '.', '?' or '!' followed by whitespace.
constexpr const char* sentence_boundary = "(?<=[.?!])\\s+";

// A line that starts with a label of one to three words and a colon, and goes
// on after it in small letters ("Yaygın: ishal, bulantı", "Etkin madde:
// amoksisilin"), starts a sentence: run into the line before, a heading's
// words would read as part of it ("olası yan etkiler yaygın ishal").
constexpr const char* label_line_start =
    "\\n(?=[^\\S\\n]*[\\w'’]+(?:[^\\S\\n]+[\\w'’]+){0,2}:[^\\S\\n]+"
    "[a-z\xc3\xa7\xc4\x9f\xc4\xb1\xc3\xb6\xc5\x9f\xc3\xbc\xc3\xa2\xc3\xae\xc3\xbb])"
    // and so does a paragraph: a blank line ends a sentence, marked or not
    "|\\n[^\\S\\n]*(?=\\n)";

// The label of such a line, at the start of a sentence, with its colon. The
// colon stays where a list in small letters follows it: without it the label
// reads as a word of the first item ("yaygın ishal, bulantı": "widespread
// diarrhoea, nausea"). Before a number, a name or a sentence of its own
// ("Tarih: 12 Mart", "Konu: Toplantı ertelendi") the label reads as one
// without it, and an opening that only announces the request ("Şunu sorayım:
// kediler neden mırlar?") goes whole in the rules, which expect no colon.
constexpr const char* sentence_label = "^[\\w'’]+(?:\\s[\\w'’]+){0,2}:(?=\\s)";
constexpr const char* label_before_list =
    "^[\\w'’]+(?:\\s[\\w'’]+){0,2}:\\s+[a-z\xc3\xa7\xc4\x9f\xc4\xb1\xc3\xb6\xc5\x9f\xc3\xbc\xc3\xa2\xc3\xae\xc3\xbb][^,;]*[,;]\\s";

// A ',' or ':' right after a word character, and only where it closes a
// clause (whitespace or the end follows): the marks inside "10:30", "3,5",
// "https://" or "1,2,3" carry meaning and stay. A ';' always stays: it is the
// one mark between two items or clauses ("şiddetli ishal; yüzde, dilde ve
// boğazda şişme" would read as one side effect). So does a comma after a
// number, or after a number and its unit, which keeps the items of a list of
// amounts apart ("ben 3.200, ali 1.800"; "1,4 milyon, artış oranı" would read
// "an increase of 1.4 million"), and one between a word in -ı/-i/-u/-ü and a
// verbal noun in -mA, -mAk or -mAsI: without it the first reads as the object
// of the second ("temel farkları, inceleme alanlarını" would read "examining
// the differences"). A comma stays, too, before a number ("servise gönderdim, 20
// gün sonra" would read "sent it 20 days later") and before the last items of
// a list ("batarya, montaj ve kablolama" would read "battery mounting and
// cabling"; "filtre, yağ gibi malzemeler" would read "filter oil"). And after
// a verb that also makes a participle, -AcAk, -mIş, -DIğI, -AcAğI: without the
// comma it reads as one on the next noun ("hareket edecek, vardiya çıkışında"
// would read "the shift exit that will move"; "yapılmayacağı, yerine" would
// read "instead of its not being built"). Inside round brackets every mark
// stays: they hold fields and short lists ("(Sorumlu: İdari İşler, Hedef: Mart
// 2026)" would read as one field; "(toz geçirmez, su jetlerine dayanıklı)").
constexpr const char* clause_mark =
    "(?<=\\w)(?=[,:])"
    // not inside round brackets: a closing one follows, no opening one before it
    "(?![^()\\n]{0,200}\\))"
    // not after a number's unit (looked at only where a mark stands)
    "(?<!\\d\\smilyon)(?<!\\d\\smilyar)(?<!\\d\\sbin)(?<!\\d\\stl)(?<!\\d\\slira)"
    "(?<!\\d\\sdolar)(?<!\\d\\seuro)(?<!\\d\\savro)(?<!\\d\\skg)(?<!\\d\\skm)(?<!\\d\\sgün)"
    "(?<!\\d\\say)(?<!\\d\\syıl)(?<!\\d\\ssaat)(?<!\\d\\sdakika)(?<!\\d\\sadet)(?<!\\d\\skişi)"
    "(?<!\\d\\spuan)(?<!\\d\\smetre)(?<!\\d\\ston)"
    "(?::|"
    // a comma not after a verb that reads as a participle ("olacak," opens a request:
    // "bir ricam olacak, ...")
    "(?<!(?<!ol)acak)(?<!ecek)(?<!m[ıiuü]ş)(?<![dt][ıiuü]ğ[ıiuü])(?<!acağı)(?<!eceği)"
    // nor between a question particle and "ne" ("döviz mi, ne altın ne döviz" would
    // read "döviz mi ne": dollars or whatever)
    "(?!(?<=\\sm[ıiuü]),\\sne(?![\\w'’]))"
    "(?:(?<![ıiuü\\d]),|(?<=[ıiuü]),(?!\\s\\w+m[ae](?:k|s[ıi])?(?![\\w'’])))"
    "(?!\\s[\\d%])(?!(?:\\s[\\w'’]+,?){1,4}\\s(?:ve|veya|ya\\sda|gibi)(?![\\w'’])))(?=\\s|$)";

// The mark that goes in a sentence whose commas set off a list: ':' only. A
// list is three commas or more, or two with an item of one or two words
// between them (see short_list_item) or after a label ("Ortaklar: Başkent
// Elektrik A.Ş., Technische Universität München, EnerData Ltd."). Its commas
// keep the items apart ("doz, nasıl verileceği, saklama, ne zaman doktora
// gidilmeli"; "kızartma, yağlı et, tereyağlı hamur işleri" would read "fried
// fatty meat"); without them the items run into each other. Other commas go, but for the ones
// clause_mark keeps: each costs a token.
constexpr const char* list_clause_mark = "(?<=\\w):(?=\\s|$)";

// Two commas with one or two words between them: the middle item of a list.
constexpr const char* short_list_item = "(?<=\\w),(?:\\s[\\w'’-]+){1,2},(?=\\s|$)";

// A comma that closes a clause, as clause_mark finds one before its exceptions,
// or an abbreviation or a protected span (its placeholder ends in U+FDD1:
// "Ltd.,", "A.Ş.,"), which clause_mark leaves.
constexpr const char* clause_comma = "(?<=[\\w.\xef\xb7\x91]),(?=\\s|$)";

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
    if (!middle_item || middle_item.get() != Py_None) {
        return middle_item ? 1 : -1;
    }
    Ref label = call_re("match", {host::constant(sentence_label), lowered});
    return label ? label.get() != Py_None : -1;
}

// Appends the sentences of `lines`, a run of lines that no label line breaks:
// their line breaks are blanks, and they end where a sentence mark does.
bool append_sentences_of(PyObject* sentences, PyObject* lines)
{
    PyObject* line_feed = host::constant("\n");
    PyObject* space = host::constant(" ");
    if (!line_feed || !space) {
        return false;
    }
    Ref one_line = Ref::steal(PyUnicode_Replace(lines, line_feed, space, -1));
    Ref stripped = one_line ? strip_text(one_line.get()) : Ref();
    Ref pieces = stripped ? call_re("split", {host::constant(sentence_boundary), stripped.get()}) : Ref();
    return pieces && append_stripped_pieces(sentences, pieces.get());
}

// The (lower-cased) sentence without the marks that `marks` finds, but for
// the colon of a label that opens it when `keeps_label`.
Ref without_marks(PyObject* lowered, const char* marks, bool keeps_label)
{
    Ref label = keeps_label ? call_re("match", {host::constant(sentence_label), lowered}) : Ref::borrow(Py_None);
    if (!label) {
        return label;
    }
    if (label.get() == Py_None) {
        return call_re("sub", {host::constant(marks), host::constant(""), lowered});
    }
    Ref label_end = host::call_method(label.get(), "end");
    Py_ssize_t end = label_end ? PyLong_AsSsize_t(label_end.get()) : -1;
    if (end < 0) {
        return Ref();
    }
    Ref head = Ref::steal(PyUnicode_Substring(lowered, 0, end));
    Ref rest = head ? Ref::steal(PyUnicode_Substring(lowered, end, PY_SSIZE_T_MAX)) : Ref();
    Ref unmarked = rest ? call_re("sub", {host::constant(marks), host::constant(""), rest.get()}) : Ref();
    return unmarked ? Ref::steal(PyUnicode_Concat(head.get(), unmarked.get())) : Ref();
}

}  // namespace

PyObject* split_into_sentences(PyObject*, PyObject* const* arguments)
{
    PyObject* text = arguments[0];
    Ref sentences = Ref::steal(PyList_New(0));
    if (!sentences || host::length(text) == 0) {
        return sentences.release();
    }
    Ref runs = call_re("split", {host::constant(label_line_start), text});
    Ref iterator = runs ? Ref::steal(PyObject_GetIter(runs.get())) : Ref();
    if (!iterator) {
        return nullptr;
    }
    while (Ref lines = Ref::steal(PyIter_Next(iterator.get()))) {
        if (!append_sentences_of(sentences.get(), lines.get())) {
            return nullptr;
        }
    }
    return PyErr_Occurred() ? nullptr : sentences.release();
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
    Ref label = call_re("match", {host::constant(label_before_list), sentence});
    if (!label) {
        return nullptr;
    }
    Ref unmarked = without_marks(lowered.get(), list ? list_clause_mark : clause_mark, label.get() != Py_None);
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
