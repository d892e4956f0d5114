"""Compile the readable rule sources into rules.bin, or dump a rules.bin back to JSON.

    python -m kvr.rulefile compile RULES_DIR OUT.bin
    python -m kvr.rulefile dump [RULES.bin]

A rule file is a JSON document, UTF-8 encoded, zlib-compressed, and every byte
combined with a one-byte key by XOR. The sources in RULES_DIR are:

    stopwords_{min,mid,max}.txt   one stopword per line
    patterns_{min,mid,max}.txt    rule groups, applied in file order
    core_turkish_words.txt        one word per line, for language detection

In every file, a line whose first non-blank character is "#" is a comment and
blank lines are ignored. A rule group in a patterns file reads

    [polite_question]
    pattern: \\b(açıkla)r m[ıi]s[ıi]n[ıi]z\\b
    replace: \\1

"pattern:" and "replace:" take the rest of the line with surrounding blanks
removed; wrap a value in double quotes to keep blanks at its ends
(replace: " "). An empty replace deletes the match.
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


def read_patterns(path):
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
        if current is None or not sep or key.strip() not in ("pattern", "replace"):
            raise RuleSourceError(f"{path}:{number}: expected '[group name]', 'pattern:' or 'replace:'")
        current[key.strip()] = _unquote(value.strip())
    for name, group in groups.items():
        if "pattern" not in group or "replace" not in group:
            raise RuleSourceError(f"{path}: group {name!r} needs both pattern and replace")
        try:
            compiled = re.compile(group["pattern"], re.IGNORECASE)
            compiled.sub(group["replace"], "")
        except re.error as error:
            raise RuleSourceError(f"{path}: group {name!r}: {error}") from None
    return groups


def read_sources(rules_dir):
    document = {}
    for mode in MODES:
        document["S_" + mode.upper()] = read_word_list(os.path.join(rules_dir, f"stopwords_{mode}.txt"), "stopword")
    for mode in MODES:
        document["P_" + mode.upper()] = read_patterns(os.path.join(rules_dir, f"patterns_{mode}.txt"))
    document["WORDS"] = read_core_words(os.path.join(rules_dir, "core_turkish_words.txt"))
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
