"""Compile the readable rule sources into rules.bin, or dump a rules.bin back to JSON.

    python -m kvr.rulefile compile RULES_DIR OUT.bin
    python -m kvr.rulefile dump [RULES.bin]

A rule file is a JSON document, UTF-8 encoded, zlib-compressed, and every byte
combined with a one-byte key by XOR. The sources in RULES_DIR are:

    stopwords_{min,mid,max}.txt   one stopword per line
    patterns_{min,mid,max}.txt    rule groups, applied in file order
    core_turkish_words.txt        one word per line, for language detection
    foreign_words.txt             "[lang_function]", "[lang_common]" and
                                  "[suffix_lookalikes]" word lists, for language
                                  detection (written by tools/make_foreign_words.py)
    turkic_words.txt              "[lang]" word lists of Turkic languages that are
                                  not Turkish, for language detection
    turkish_function_words.txt    a "[turkish_function]" list, for language detection
    names.txt                     "[list]" word lists of names of places and people
                                  in small letters, and "[titles]" written before a
                                  name with a full stop ("dr"), which the writer's
                                  capitals keep wherever they stand
    word_lists.txt                named lists of words that patterns refer to
    fragments.txt                 named pieces of pattern that patterns share

In every file, a line whose first non-blank character is "#" is a comment and
blank lines are ignored. A rule group in a patterns file reads

    [polite_question]
    pattern: \\b(açıkla)r m[ıi]s[ıi]n[ıi]z\\b
    replace: \\1

"pattern:" and "replace:" take the rest of the line with surrounding blanks
removed; wrap a value in double quotes to keep blanks at its ends
(replace: " "). An empty replace deletes the match. A group may also say
"scope: request": it rewrites the request only, never a document pasted
beside it (the engine leaves such groups out there).

word_lists.txt holds "[name]" headers, each followed by words separated by
blanks, written in Turkish spelling. A pattern may hold

    {{after NAME [NAME ...] [+ TAIL]}}

which asserts that the text just before this point is one of the named words
(as a whole word: no word character, ".", "/", "@", ":" or "-" before it),
followed by TAIL, a fixed-width pattern such as m[ae]. Each Turkish letter of
a word also matches its plain Latin twin (ş also s, ı also i, ...). This lets a
rule that shortens a listed verb delete only the ending it drops, so its
replacement stays literal text. A pattern may also hold

    {{one_of NAME [NAME ...]}}

which matches one of the named words at this point, as a whole word (no word
character after it). The lists of foreign_words.txt ([en_common], ...) may be
named too: they are the words of another language that no Turkish list holds.

fragments.txt holds "[name]" headers, each followed by one line of pattern
text. A pattern holding {{NAME}} gets that text in its place, as one group
(?:...) so that an alternation in it stays whole, and a check many groups
make (such as "not inside a quotation") is written, and mended, once. A
fragment may refer to fragments named above it.
"""

import json
import os
import re
import sys
import zlib

KEY = 0x5A  # the same value the engine's loader uses
MODES = ("min", "mid", "max")


class RuleSourceError(ValueError):
    pass


def _content_lines(path):
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            stripped = line.strip()
            if stripped and not stripped.startswith("#"):
                yield number, stripped


def _unquote(value):
    if len(value) >= 2 and value[0] == value[-1] == '"':
        return value[1:-1]
    return value


def read_word_list(path, what):
    words = []
    for number, word in _content_lines(path):
        if any(ch.isspace() for ch in word):
            raise RuleSourceError(f"{path}:{number}: one {what} per line, got {word!r}")
        if word != word.lower():
            raise RuleSourceError(f"{path}:{number}: {what} {word!r} must be lower case")
        words.append(word)
    return words


def read_core_words(path):
    words = read_word_list(path, "core word")
    for word in words:
        if re.sub(r"[^\w]", "", word) != word:
            raise RuleSourceError(f"{path}: core word {word!r} holds a character that is not a word character")
    return words


# Each letter Turkish adds to the Latin alphabet, with the plain letter that
# stands for it when Turkish is typed without Turkish letters.
LATIN_TWIN = {"ç": "c", "ğ": "g", "ı": "i", "ö": "o", "ş": "s", "ü": "u"}
WHOLE_WORD_START = r"(?<![\w./@:-])"
ONE_OF_REFERENCE = re.compile(r"\{\{one_of\s+([^{}]+?)\s*\}\}")
WORD_LIST_REFERENCE = re.compile(r"\{\{after\s+([^{}+]+?)\s*(?:\+\s*([^{}]+?)\s*)?\}\}")
FRAGMENT_REFERENCE = re.compile(r"\{\{(\w+)\}\}")


def _section_name(path, number, line, taken, what):
    """The name of a "[name]" header line, or None when the line is not one."""
    if not (line.startswith("[") and line.endswith("]")):
        return None
    name = line[1:-1].strip()
    if not re.fullmatch(r"\w+", name) or name in taken:
        raise RuleSourceError(f"{path}:{number}: missing, malformed or repeated {what} name {name!r}")
    return name


def read_word_lists(path):
    lists = {}
    current = None
    for number, line in _content_lines(path):
        name = _section_name(path, number, line, lists, "list")
        if name is not None:
            current = lists[name] = []
            continue
        if current is None:
            raise RuleSourceError(f"{path}:{number}: words before the first '[list name]'")
        for word in line.split():
            if not re.fullmatch(r"[^\W\d_]+", word) or word != word.lower():
                raise RuleSourceError(f"{path}:{number}: {word!r} is not a lower-case word")
            if word in current:
                raise RuleSourceError(f"{path}:{number}: {word!r} is listed twice")
            current.append(word)
    return lists


def read_fragments(path):
    fragments = {}
    name = None
    for number, line in _content_lines(path):
        header = _section_name(path, number, line, {*fragments, "after"}, "fragment")
        if header is not None:
            name = header
            fragments[name] = None
            continue
        if name is None or fragments[name] is not None:
            raise RuleSourceError(f"{path}:{number}: a fragment is one line after its '[name]'")
        fragments[name] = expand_fragments(line, fragments, f"{path}:{number}")
    for name, text in fragments.items():
        if text is None:
            raise RuleSourceError(f"{path}: fragment {name!r} is empty")
    return fragments


def expand_fragments(pattern, fragments, where):
    def expand(reference):
        text = fragments.get(reference.group(1))
        if text is None:
            raise RuleSourceError(f"{where}: unknown fragment {reference.group(1)!r}")
        return f"(?:{text})"

    return FRAGMENT_REFERENCE.sub(expand, pattern)


def word_pattern(word):
    """The word as a pattern that also matches it typed without Turkish letters."""
    return "".join(f"[{letter}{LATIN_TWIN[letter]}]" if letter in LATIN_TWIN else letter for letter in word)


def after_words(words, tail):
    """One lookbehind per word length (a lookbehind must have a fixed width),
    longest words first."""
    by_length = {}
    for word in words:
        by_length.setdefault(len(word), []).append(word)
    lookbehinds = []
    for length in sorted(by_length, reverse=True):
        alternatives = "|".join(word_pattern(word) for word in by_length[length])
        lookbehinds.append(f"(?<={WHOLE_WORD_START}(?:{alternatives}){tail})")
    return "(?:" + "|".join(lookbehinds) + ")"


def one_of_words(words):
    """The words as one alternation, longest first, ending at a word's end."""
    ordered = sorted(words, key=lambda word: (-len(word), word))
    return "(?:" + "|".join(word_pattern(word) for word in ordered) + r")(?!\w)"


def expand_word_lists(pattern, lists, where):
    def named_words(names):
        words = []
        for name in names.split():
            if name not in lists:
                raise RuleSourceError(f"{where}: unknown word list {name!r}")
            words.extend(word for word in lists[name] if word not in words)
        return words

    expanded = WORD_LIST_REFERENCE.sub(
        lambda reference: after_words(named_words(reference.group(1)), reference.group(2) or ""), pattern)
    expanded = ONE_OF_REFERENCE.sub(lambda reference: one_of_words(named_words(reference.group(1))), expanded)
    if "{{" in expanded:
        raise RuleSourceError(f"{where}: malformed word list reference")
    return expanded


def read_patterns(path, lists=None, fragments=None):
    groups = {}
    current = None
    for number, line in _content_lines(path):
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1].strip()
            if not name or name in groups:
                raise RuleSourceError(f"{path}:{number}: missing or repeated group name {name!r}")
            current = groups[name] = {}
            continue
        key, sep, value = line.partition(":")
        if current is None or not sep or key.strip() not in ("pattern", "replace", "scope"):
            raise RuleSourceError(f"{path}:{number}: expected '[group name]', 'pattern:', 'replace:' or 'scope:'")
        if key.strip() == "scope" and value.strip() != "request":
            raise RuleSourceError(f"{path}:{number}: the only scope is 'request'")
        current[key.strip()] = _unquote(value.strip())
    for name, group in groups.items():
        if "pattern" not in group or "replace" not in group:
            raise RuleSourceError(f"{path}: group {name!r} needs both pattern and replace")
        where = f"{path}: group {name!r}"
        group["pattern"] = expand_word_lists(expand_fragments(group["pattern"], fragments or {}, where),
                                             lists or {}, where)
        try:
            compiled = re.compile(group["pattern"], re.IGNORECASE)
            compiled.sub(group["replace"], "")
        except re.error as error:
            raise RuleSourceError(f"{path}: group {name!r}: {error}") from None
    return groups


def read_references(rules_dir):
    """The word lists and fragments that patterns refer to. A rules directory
    without word_lists.txt or fragments.txt (an older one) has no references
    of that kind."""
    lists_path = os.path.join(rules_dir, "word_lists.txt")
    fragments_path = os.path.join(rules_dir, "fragments.txt")
    lists = read_word_lists(lists_path) if os.path.exists(lists_path) else {}
    foreign_path = os.path.join(rules_dir, "foreign_words.txt")
    if os.path.exists(foreign_path):
        for name, words in read_word_lists(foreign_path).items():
            lists.setdefault(name, words)
    fragments = read_fragments(fragments_path) if os.path.exists(fragments_path) else {}
    return lists, fragments


def read_mode_patterns(rules_dir, mode, references=None):
    """The rule groups of one mode, references expanded."""
    lists, fragments = references or read_references(rules_dir)
    return read_patterns(os.path.join(rules_dir, f"patterns_{mode}.txt"), lists, fragments)


def read_detection_words(rules_dir, core_words):
    """The word lists of language detection as {"foreign_function": {lang: words},
    "foreign_common": {...}, "turkic": {lang: words}, "suffix_lookalikes": words,
    "turkish_function": words, "shared_with_azerbaijani": words, "turkic_stems": words}. A directory
    without them (an older one) has none.
    A foreign or Turkic word that is a core or function word of Turkish is
    refused: it would count for both sides."""
    def lists(name):
        path = os.path.join(rules_dir, name)
        return (read_word_lists(path) if os.path.exists(path) else {}), path

    foreign, foreign_path = lists("foreign_words.txt")
    turkic, _ = lists("turkic_words.txt")
    turkish, _ = lists("turkish_function_words.txt")
    groups = {"foreign_function": {}, "foreign_common": {}, "turkic": turkic,
              "suffix_lookalikes": foreign.pop("suffix_lookalikes", []),
              "turkish_function": turkish.get("turkish_function", []),
              "shared_with_azerbaijani": turkish.get("shared_with_azerbaijani", [])}
    unknown = sorted(set(groups["shared_with_azerbaijani"]) - set(groups["turkish_function"]))
    if unknown:
        raise RuleSourceError(f"[shared_with_azerbaijani] words that are not Turkish function words: {unknown}")
    for name, words in foreign.items():
        language, _, kind = name.rpartition("_")
        if kind not in ("function", "common") or not language:
            raise RuleSourceError(f"{foreign_path}: list [{name}] is not [language_function] or [language_common]")
        groups["foreign_" + kind][language] = words
    turkish_words = set(core_words) | set(groups["turkish_function"])
    for kind in ("foreign_function", "foreign_common", "turkic"):
        for language, words in groups[kind].items():
            shared = sorted(set(words) & turkish_words)
            if shared:
                raise RuleSourceError(f"[{language}] {kind} words that are Turkish words too: {shared[:10]}")
    groups["turkic_stems"] = turkic_stems(groups["turkic"], turkish_words)
    return groups


# A Turkic word this long or longer is a stem that detection also finds with a
# suffix on ("resept" in "resepti"), unless a Turkish word starts with it.
TURKIC_STEM_LENGTH = 5


def turkic_stems(turkic, turkish_words):
    """The words of the Turkic lists that detection may find as the stem of an
    inflected word: long enough, and not how any Turkish word begins
    ("kilometr" begins "kilometre", "tekst" begins "tekstil")."""
    beginnings = {word[:length] for word in turkish_words for length in range(TURKIC_STEM_LENGTH, len(word) + 1)}
    words = {word for language_words in turkic.values() for word in language_words}
    return sorted(word for word in words if len(word) >= TURKIC_STEM_LENGTH and word not in beginnings)


def read_names(rules_dir):
    """{"names": words, "titles": words} of names.txt: every list but [titles]
    is names. A directory without the file (an older one) has none."""
    path = os.path.join(rules_dir, "names.txt")
    lists = read_word_lists(path) if os.path.exists(path) else {}
    titles = lists.pop("titles", [])
    return {"names": sorted({word for words in lists.values() for word in words}), "titles": titles}


def read_sources(rules_dir):
    document = {}
    for mode in MODES:
        document["S_" + mode.upper()] = read_word_list(os.path.join(rules_dir, f"stopwords_{mode}.txt"), "stopword")
    references = read_references(rules_dir)
    for mode in MODES:
        document["P_" + mode.upper()] = read_mode_patterns(rules_dir, mode, references)
    document["WORDS"] = read_core_words(os.path.join(rules_dir, "core_turkish_words.txt"))
    document["DETECTION"] = read_detection_words(rules_dir, document["WORDS"])
    document["NAMES"] = read_names(rules_dir)
    return document


def encode(document, level=9):
    """The bytes of a rule file holding `document` (any JSON-serialisable value)."""
    text = json.dumps(document, ensure_ascii=False, indent=1)
    return scramble(zlib.compress(text.encode("utf-8"), level))


def scramble(data):
    """XOR every byte with the key (its own inverse)."""
    return bytes(byte ^ KEY for byte in data)


def decode(data):
    """The JSON document of a rule file's bytes."""
    return json.loads(zlib.decompress(scramble(data)).decode("utf-8"))


def main(argv=None):
    args = sys.argv[1:] if argv is None else argv
    if len(args) == 3 and args[0] == "compile":
        try:
            data = encode(read_sources(args[1]))
        except (OSError, RuleSourceError) as error:
            print(f"rulefile: {error}", file=sys.stderr)
            return 1
        with open(args[2], "wb") as out:
            out.write(data)
        return 0
    if len(args) in (1, 2) and args[0] == "dump":
        path = args[1] if len(args) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "rules.bin")
        with open(path, "rb") as source:
            document = decode(source.read())
        json.dump(document, sys.stdout, ensure_ascii=False, indent=2)
        sys.stdout.write("\n")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
