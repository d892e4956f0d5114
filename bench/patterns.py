"""Time of every rule group on hostile input (a benchmark, not a test).

    python bench/patterns.py [--size BYTES] [--rules DIR] [--top N]

Each group of rules/patterns_{min,mid,max}.txt is applied the way the engine applies it,
re.sub(pattern, replace, text, flags=re.IGNORECASE), to strings of --size characters
(100,000 by default) built to provoke backtracking: long runs of one letter, 'a ' repeated,
the pattern's own words repeated with and without blanks, the same words cut one letter
short (near misses that fail late), each word followed by an apostrophe, a quote or a
question mark, runs of punctuation. Prints the slowest groups with their worst input and how
that time grows from half the size to the full size (about 2 for linear time, about 4 for
quadratic), the slowest pattern overall, and each group's time on the corpus sentences.
"""

import argparse
import json
import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent


def load_groups(rules_dir):
    """{pattern text: (group name, [modes], replace)} read from the rule sources."""
    sys.path.insert(0, str(REPO / "src" / "kvr"))
    import rulefile  # the checkout's compiler: measures the sources, not an installed build

    groups = {}
    for mode in rulefile.MODES:
        for name, group in rulefile.read_mode_patterns(str(rules_dir), mode).items():
            entry = groups.setdefault(group["pattern"], (name, [], group["replace"]))
            entry[1].append(mode)
    return groups


def own_words(pattern):
    """The literal words of a pattern, its character classes resolved to their first letter."""
    text = re.sub(r"\[([^\]\\])[^\]]*\]", r"\1", pattern)  # [şs] -> ş
    text = text.replace(r"\s", " ")
    words = re.findall(r"[a-zçğıöşüâîû]+(?: [a-zçğıöşüâîû]+)?", text)
    return sorted({w for w in words if len(w) >= 2}) or ["bir"]


def repeat_to(unit, size):
    return (unit * (size // max(1, len(unit)) + 1))[:size]


def hostile_inputs(pattern, size):
    words = own_words(pattern)
    joined = " ".join(words)
    near = " ".join(w[:-1] for w in words if len(w) > 2) or "bi"
    yield "one letter", "a" * size
    yield "one Turkish letter", "ı" * size
    yield "'a ' repeated", repeat_to("a ", size)
    yield "own words", repeat_to(joined + " ", size)
    yield "own words, no blanks", repeat_to("".join(words), size)
    yield "own words, near misses", repeat_to(near + " ", size)
    yield "own words + apostrophe", repeat_to(" ".join(w + "'" for w in words) + " ", size)
    yield "own words + quote", repeat_to(" ".join(w + '"' for w in words) + " ", size)
    yield "own words + ?", repeat_to(" ".join(w + "?" for w in words) + " ", size)
    yield "own words, sentence end", repeat_to(joined + " ", size - 1) + "?"
    yield "own words, no match at end", repeat_to(joined + " ", size - 1) + "x"
    yield "punctuation run", repeat_to(".!?", size)
    yield "quotes run", repeat_to("\"'` ", size)


def time_sub(pattern, replace, text):
    compiled = re.compile(pattern, re.IGNORECASE)
    start = time.perf_counter()
    compiled.sub(replace, text)
    return time.perf_counter() - start


def corpus_sentences():
    sentences = []
    for name in ("turkish.jsonl", "guard.jsonl"):
        with open(HERE / "data" / name, encoding="utf-8") as source:
            for line in source:
                if line.strip():
                    text = json.loads(line)["text"].replace("İ", "i").lower()
                    sentences.extend(part for part in re.split(r"(?<=[.?!])\s+", text) if part)
    return sentences


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=100_000)
    parser.add_argument("--rules", default=str(REPO / "rules"))
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args(argv)

    groups = load_groups(args.rules)
    print(f"{len(groups)} distinct rule groups, hostile inputs of {args.size:,} characters\n")
    rows = []
    for pattern, (name, modes, replace) in groups.items():
        worst = max(((kind, time_sub(pattern, replace, text), text) for kind, text in hostile_inputs(pattern, args.size)),
                    key=lambda item: item[1])
        kind, seconds, _ = worst
        half_text = dict(hostile_inputs(pattern, args.size // 2))[kind]
        half = min(time_sub(pattern, replace, half_text) for _ in range(2))
        seconds = min(seconds, time_sub(pattern, replace, dict(hostile_inputs(pattern, args.size))[kind]))
        rows.append((seconds, name, "/".join(modes), kind, seconds / half if half > 0 else float("nan")))
    rows.sort(reverse=True)
    print(f"{'group':<24} {'modes':<12} {'worst input':<28} {'ms':>9} {'full/half':>9}")
    for seconds, name, modes, kind, ratio in rows[: args.top]:
        print(f"{name:<24} {modes:<12} {kind:<28} {1000 * seconds:9.2f} {ratio:9.2f}")
    seconds, name, modes, kind, ratio = rows[0]
    print(f"\nslowest pattern: [{name}] ({modes}) {1000 * seconds:.2f} ms on {args.size:,} characters of "
          f"'{kind}'; time grows {ratio:.2f}x from half to full size")

    sentences = corpus_sentences()
    print(f"\n== each group on the {len(sentences)} corpus sentences (lower-cased), total ms")
    timings = []
    for pattern, (name, modes, replace) in groups.items():
        compiled = re.compile(pattern, re.IGNORECASE)
        start = time.perf_counter()
        for sentence in sentences:
            compiled.sub(replace, sentence)
        timings.append((time.perf_counter() - start, name, "/".join(modes)))
    for seconds, name, modes in sorted(timings, reverse=True):
        print(f"  {name:<24} {modes:<12} {1000 * seconds:8.2f}")
    print(f"  {'all groups':<37} {1000 * sum(t for t, _, _ in timings):8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
