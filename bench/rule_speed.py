"""Time of each rule group on the corpus sentences (a benchmark, not a test).

    python bench/rule_speed.py [--mode min] [--against OTHER_RULES_DIR]

Reads the rule sources of this checkout (rules/) and, with --against, those of
another directory (an older checkout's rules/, say), and times every group as
the regex stage runs it: re.sub(pattern, replace, sentence, flags=re.IGNORECASE)
over the normalised sentences of bench/data/turkish.jsonl. Both sets are timed
in the same run, so the figures compare. With --against and the package
installed, it also times whole optimize_prompt calls in that mode with either
set of groups, in rounds that alternate which set goes first.
"""

import argparse
import json
import pathlib
import re
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()
sys.path.insert(0, str(HERE.parent / "src" / "kvr"))
import rulefile  # noqa: E402  (the compiler alone, without the built module)


def corpus_sentences():
    sentences = []
    with open(HERE / "data" / "turkish.jsonl", encoding="utf-8") as source:
        for line in source:
            if line.strip():
                text = json.loads(line)["text"].replace("İ", "i").lower()
                sentences += [part for part in re.split(r"(?<=[.!?])\s+|\n+", text) if part.strip()]
    return sentences


def microseconds_per_sentence(group, sentences, repeats=5):
    pattern, replace = group["pattern"], group["replace"]
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        for sentence in sentences:
            re.sub(pattern, replace, sentence, flags=re.IGNORECASE)
        best = min(best, time.perf_counter() - start)
    return best / len(sentences) * 1e6


def whole_calls(mode, current, other, rounds=7):
    """Best time per prompt of optimize_prompt with each set of groups, alternating."""
    try:
        from kvr.core import KavroRudizEvaro
    except ImportError:
        print("\n(kvr is not installed: whole calls not timed)")
        return
    with open(HERE / "data" / "turkish.jsonl", encoding="utf-8") as source:
        prompts = [json.loads(line)["text"] for line in source if line.strip()]
    engine = KavroRudizEvaro()
    best = {"this checkout": float("inf"), "--against": float("inf")}
    sets = (("this checkout", current), ("--against", other))
    for round_number in range(rounds):
        # Swap the order every round: the set timed first in a round runs slower.
        for label, groups in (sets if round_number % 2 == 0 else sets[::-1]):
            engine.patterns_map = {**engine.patterns_map, mode: groups}
            start = time.perf_counter()
            for prompt in prompts:
                engine.optimize_prompt(prompt, mode)
            best[label] = min(best[label], time.perf_counter() - start)
    print(f"\nwhole optimize_prompt calls, mode {mode!r}, {len(prompts)} prompts, best of {rounds} alternating rounds:")
    for label, seconds in best.items():
        print(f"  {label:14} {seconds / len(prompts) * 1e6:8.1f} µs per prompt")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--mode", default="min", choices=("min", "mid", "max"))
    parser.add_argument("--against", help="another rules directory to time in the same run")
    args = parser.parse_args()
    sentences = corpus_sentences()
    current = rulefile.read_mode_patterns(str(HERE.parent / "rules"), args.mode)
    other = rulefile.read_mode_patterns(args.against, args.mode) if args.against else {}
    print(f"{len(sentences)} sentences, mode {args.mode!r}, µs per sentence (best of 5)")
    print(f"{'group':28} {'this checkout':>14}" + (f" {'--against':>10}" if other else ""))
    totals = [0.0, 0.0]
    for name in dict.fromkeys(list(current) + list(other)):
        row = f"{name:28}"
        for index, groups in enumerate((current, other) if other else (current,)):
            if name in groups:
                figure = microseconds_per_sentence(groups[name], sentences)
                totals[index] += figure
                row += f" {figure:14.2f}" if index == 0 else f" {figure:10.2f}"
            else:
                row += f" {'-':>14}" if index == 0 else f" {'-':>10}"
        print(row)
    print(f"{'all groups':28} {totals[0]:14.2f}" + (f" {totals[1]:10.2f}" if other else ""))
    if other:
        whole_calls(args.mode, current, other)


if __name__ == "__main__":
    main()
