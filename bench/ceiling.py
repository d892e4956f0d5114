"""How far deleting words can go at all on the corpus (a benchmark, not a test).

    pip install stopwordsiso    # the largest public Turkish stopword list (504 words)
    python bench/ceiling.py [--data bench/data/turkish.jsonl] [--modes mid,max]

Takes each mode's optimised text of every Turkish prompt and deletes, on top of what
the rules removed, every word of the stopwords-iso Turkish list (which holds "değil",
"yok", "hiç", the question words and the numerals: far more than any mode may take),
and then every word with no letter or digit in it (punctuation, quotes, operators).
Prints the mean token savings (o200k_base, as metrics.savings_percentage counts them)
of the mode itself and of the two deletions. What the second figure still misses of
a savings target can only come from deleting or shortening content words: facts,
instructions, names, which no mode may drop.
"""

import argparse
import json
import pathlib
import statistics
import sys

HERE = pathlib.Path(__file__).resolve().parent
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()
from quality import quiet_call  # noqa: E402


def turkish_stopwords():
    try:
        import stopwordsiso
    except ImportError:
        sys.exit("bench/ceiling.py needs the stopword list: pip install stopwordsiso")
    return set(stopwordsiso.stopwords("tr"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=str(HERE / "data" / "turkish.jsonl"))
    parser.add_argument("--modes", default="mid,max")
    args = parser.parse_args(argv)

    from kvr.core import KavroRudizEvaro

    stopwords = turkish_stopwords()
    with open(args.data, encoding="utf-8") as source:
        prompts = [json.loads(line)["text"] for line in source if line.strip()]
    engine = KavroRudizEvaro()

    def savings(raw, text):
        return engine.calculate_savings(raw, text, "gpt-4o")["savings_percentage"]  # o200k_base

    print(f"{len(prompts)} prompts of {args.data}; {len(stopwords)} stopwords-iso words")
    print(f"{'mode':<6}{'the mode':>10}{'+ every stopword':>18}{'+ every punctuation':>21}")
    for mode in [name.strip() for name in args.modes.split(",") if name.strip()]:
        own, without_stopwords, without_punctuation = [], [], []
        for prompt in prompts:
            report = quiet_call(engine.optimize_prompt, prompt, mode)
            # A prompt the engine passes on unchanged (not Turkish) saves nothing either way.
            processed = report["status"] == "processed"
            text = report["optimized_text"] if processed else prompt
            words = [word for word in text.split() if word.lower() not in stopwords]
            content = [word for word in words if any(char.isalnum() for char in word)]
            own.append(report["metrics"]["savings_percentage"] if processed else 0.0)
            without_stopwords.append(savings(prompt, " ".join(words)))
            without_punctuation.append(savings(prompt, " ".join(content)))
        print(f"{mode:<6}{statistics.fmean(own):>9.1f}%{statistics.fmean(without_stopwords):>17.1f}%"
              f"{statistics.fmean(without_punctuation):>20.1f}%")


if __name__ == "__main__":
    main()
