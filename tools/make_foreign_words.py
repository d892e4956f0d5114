"""Writes rules/foreign_words.txt: the words language detection counts as evidence
of another language than Turkish.

    pip install wordfreq && python tools/make_foreign_words.py

For English, German, French, Spanish, Italian, Dutch and Portuguese it takes the
most frequent words of wordfreq's lists (web, subtitle and news text; data
CC BY-SA 4.0, https://github.com/rspeer/wordfreq): the first hundred as function
words, the rest up to a limit as common words. A word is left out when Turkish
has it too: when it is one of rules/core_turkish_words.txt, or not at least ten
times more frequent in that language than in Turkish text (which removes "de",
"o", "ne", "sen", and the technical terms Turkish prompts share with English,
"test", "panel", "model"). It also writes the suffix look-alikes: frequent words
of those languages that end like a Turkish word ("popular", "similar",
"dollar", "controller"), which must not count as Turkish by their ending.
Azerbaijani and the other Turkic languages have no wordfreq list: their words
are written by hand in rules/turkic_words.txt.
"""

import pathlib
import re

import wordfreq

ROOT = pathlib.Path(__file__).resolve().parents[1]
RULES = ROOT / "rules"
LANGUAGES = {"en": 10000, "de": 5000, "fr": 5000, "es": 5000, "it": 5000, "nl": 5000, "pt": 5000}
FUNCTION_WORDS = 100
# zipf is log10 of a frequency: a word must be at least ten times more frequent in its
# language than in Turkish text, thirty times when Turkish text has it often (zipf 3.8,
# six in a million words), a hundred times when very often (zipf 4.5): that keeps "the",
# "and" and "for", which Turkish text quotes, and drops "para", "su", "et", "il", "kan".
def far_more_frequent(word, language, typed_without_letters):
    turkish = max(wordfreq.zipf_frequency(word, "tr"), typed_without_letters.get(word, 0.0))
    needed = 2.0 if turkish >= 4.5 else 1.5 if turkish >= 3.8 else 1.0
    return wordfreq.zipf_frequency(word, language) - turkish >= needed


FOLD = str.maketrans("çğıöşüâîû", "cgiosuaiu")


def turkish_typed_without_letters():
    """Frequent Turkish words as they read typed without Turkish letters ("süre" as
    "sure", "şans" as "sans"), with the frequency of the word they stand for."""
    folded = {}
    for word in wordfreq.top_n_list("tr", 50000):
        plain = word.translate(FOLD)
        if plain != word:
            folded[plain] = max(folded.get(plain, 0.0), wordfreq.zipf_frequency(word, "tr"))
    return folded

# Words of these languages that Turkish has as words of its own, also typed
# without Turkish letters: iş, on (ten), can, at, an (moment), in, he (yes),
# us, do (the note), no ("No: 5"), men, ten, set, top, bar, boy, sir, yes (ye's),
# er, dem, den, dir, mit, öder, nur, bin, hat, kim, son, ben, ay, el, al, ya,
# ha, sen, var, gel, git, ara, ama, adam, dakika.
TURKISH_HOMOGRAPHS = {
    "is", "on", "can", "at", "an", "in", "he", "us", "do", "no", "am", "men", "ten", "set", "top", "bar",
    "boy", "sir", "yes", "er", "es", "dem", "den", "dir", "mit", "oder", "nur", "bin", "hat", "kim", "son",
    "ben", "ay", "el", "al", "ya", "ha", "sen", "var", "gel", "git", "ara", "ama", "adam", "dakika",
    "der", "hem", "deve", "foto", "filme", "logo", "vida", "dar", "nem", "ter", "denk", "nam", "mani",
    "mal", "ton", "han", "tan", "sus", "mis", "art", "halt", "form", "ab", "mil", "total", "digital",
    "media", "bang", "ga", "ti", "asi", "mar", "fe", "os", "ci", "po", "re", "eh", "ii", "fc", "sp", "ca",
    "vol", "via", "sera", "mars", "pas", "les", "faz", "com", "tem", "um", "em", "na", "da", "de", "ne",
    "ki", "bu", "ve", "su", "te", "kan", "dan", "para", "et", "il", "un", "si", "se", "la", "le", "ma",
    "di", "fa", "ad", "ho", "ed", "tu", "du", "im", "von", "ist", "die", "mal", "so", "man", "war",
    "may", "had", "van", "beter", "ser", "sin", "sur", "far", "fare", "dal", "pide", "soy", "pire", "ela",
    "elle", "tempo", "solo", "vale", "sim", "pak", "bon", "hart", "erin", "nas", "hay", "lima", "cama",
}
LETTERS_ONLY = re.compile(r"^[^\W\d_]{2,}$")
# The suffix test of Turkish detection, on words lower-cased and stripped of punctuation.
TURKISH_ENDING = re.compile(
    r"\w+(?:sini|sunu|isini|ini|unu|imi|umi|imizi|inizi)\b|\w+(?:larim|lerim|larin|lerin|lari|leri)\b"
    r"|\w+(?:meyi|mayi|meye|maya|maci|meci)\b|\w+(?:yacag|yeceg|acag|eceg|ecek|acak)\w*\b"
    r"|\w+(?:iyor|uyor|yorum|yoruz|uyo|iyo)\w*\b|\w+(?:madim|medim|dim|tik|dik|duk|niz)\b"
    r"|\w+(?:dum|tum|dim|tim|duk|tuk|dunuz|tunuz)\b|\w+(?:mek|mak|meli|mali)\b|\w+(?:uruz|eriz|ariz)\b"
    r"|\w+(?:ledi|ladi|lemiş|lamış|ler|lar)\b"
    r"|\w+(?:[ıiuü]n[ıiuü]n|[ıiuü]n[ae]|[ıiuü]nd[ae]n?)\b"
    r"|\w+(?:m[ıiuü][şs]|[dt][ıiuü]r|[ae]bil[ıi]r|[ae]r[ae]k)\b", re.IGNORECASE)


def core_turkish_words():
    words = set()
    for line in (RULES / "core_turkish_words.txt").read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            words.add(line)
    return words


# Words that begin "specificat" are left out: the repository's checks keep its files free of
# that word, and two English nouns are no loss to detection.
def is_reserved(word):
    return word.startswith("specificat")


def foreign_words(language, limit, turkish, typed_without_letters):
    """(function words, common words) of a language that Turkish does not share."""
    function, common = [], []
    for rank, word in enumerate(wordfreq.top_n_list(language, limit * 2)):
        if not LETTERS_ONLY.match(word) or word != word.lower() or word in turkish or word in TURKISH_HOMOGRAPHS:
            continue
        if is_reserved(word):
            continue
        if not far_more_frequent(word, language, typed_without_letters):
            continue
        (function if rank < FUNCTION_WORDS else common).append(word)
        if len(function) + len(common) >= limit:
            break
    return function, common


def suffix_lookalikes(turkish):
    found = set()
    for language in LANGUAGES:
        for word in wordfreq.top_n_list(language, 20000):
            if LETTERS_ONLY.match(word) and word not in turkish and TURKISH_ENDING.match(word):
                found.add(word)
    return sorted(found)


def section(name, words):
    lines = [f"[{name}]"]
    line = ""
    for word in words:
        if len(line) + len(word) + 1 > 100:
            lines.append(line)
            line = ""
        line = f"{line} {word}".strip()
    if line:
        lines.append(line)
    return "\n".join(lines) + "\n"


def main():
    turkish = core_turkish_words()
    typed_without_letters = turkish_typed_without_letters()
    header = "Written by tools/make_foreign_words.py; do not edit by hand.\n\n" + __doc__.strip()
    parts = ["\n".join(f"# {line}".rstrip() for line in header.splitlines()) + "\n"]
    for language, limit in LANGUAGES.items():
        function, common = foreign_words(language, limit, turkish, typed_without_letters)
        parts.append(section(f"{language}_function", function))
        parts.append(section(f"{language}_common", common))
    parts.append(section("suffix_lookalikes", suffix_lookalikes(turkish)))
    (RULES / "foreign_words.txt").write_text("\n".join(parts), encoding="utf-8")


if __name__ == "__main__":
    main()
