"""A sample of outputs for a meaning review (a tool, not a test).

    python bench/review_sample.py --seed N [--short 100] [--long 30] [-o sample.jsonl]

Draws, with the given seed, prompts from the sets kept out of tuning
(bench/data/turkish_blind.jsonl for short prompts, bench/data/longdocs_blind.jsonl
for prompts with a pasted document) and writes one JSON line per prompt: its
number, the raw text, each mode's optimised text with its saving (o200k_base,
through "gpt-4o"), and for a document the facts that must survive. A reviewer
who has not seen the rules rates each output against the raw prompt.
"""

import argparse
import json
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()

MODES = ("min", "mid", "max")


def load(name):
    return offline_data.read_rows(HERE / "data" / name)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--short", type=int, default=100)
    parser.add_argument("--long", type=int, default=30)
    parser.add_argument("-o", "--output", default="-")
    arguments = parser.parse_args()

    from kvr.core import KavroRudizEvaro
    engine = KavroRudizEvaro()
    chooser = random.Random(arguments.seed)
    short = chooser.sample(load("turkish_blind.jsonl"), arguments.short)
    long = chooser.sample(load("longdocs_blind.jsonl"), arguments.long)
    output = sys.stdout if arguments.output == "-" else open(arguments.output, "w", encoding="utf-8")
    with output:
        for number, prompt in enumerate(short + long, 1):
            row = {"n": number, "raw": prompt["text"]}
            if "facts" in prompt:
                row["facts"] = [fact["text"] for fact in prompt["facts"]]
            for mode in MODES:
                report = engine.optimize_prompt(prompt["text"], mode, "gpt-4o")
                row[mode] = {"text": report["optimized_text"], "saving_pct": report["metrics"]["savings_percentage"]}
            output.write(json.dumps(row, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
