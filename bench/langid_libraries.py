"""Two offline language-identification libraries beside the engine's own decision
(a benchmark, not a test).

    pip install py3langid lingua-language-detector
    python bench/langid_libraries.py

On the hard sets of bench/detection.py (detection_foreign.jsonl,
detection_turkish.jsonl, detection_held.jsonl, detection_third.jsonl,
detection_fourth.jsonl), each judge says Turkish or not:
  * the engine: optimize_prompt in mode min (free text only), Turkish unless it
    comes back "bypass_foreign_language" (its rules, and lingua limited to
    Turkish and Azerbaijani as the arbiter of the unclear cases);
  * py3langid: langid's model, Turkish when it classifies the text as "tr";
  * lingua: lingua-language-detector with every language it knows, preloaded,
    Turkish when the language it detects is Turkish.
Prints, per set, the prompts each judge gets wrong, the totals, the time per
prompt, and whether a second pass gives the same answers (determinism). The
libraries' installed size and licence are in the note that adopts or refuses
them; they are judged here as arbiters for the cases the rules find unclear.
"""

import collections
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()


def rows():
    for name in ("detection_foreign.jsonl", "detection_turkish.jsonl", "detection_held.jsonl", "detection_third.jsonl",
                 "detection_fourth.jsonl"):
        for row in offline_data.read_rows(HERE / "data" / name):
            yield f"{name.split('_')[1].split('.')[0]}: {row['set']}", row["text"], row.get("lang", "tr") == "tr"


def engine_judge():
    from kvr.core import KavroRudizEvaro
    engine = KavroRudizEvaro()
    return lambda text: engine.optimize_prompt(text, "min")["status"] != "bypass_foreign_language"


def langid_judge():
    import py3langid
    return lambda text: py3langid.classify(text)[0] == "tr"


def lingua_judge():
    from lingua import Language, LanguageDetectorBuilder
    detector = LanguageDetectorBuilder.from_all_languages().with_preloaded_language_models().build()
    return lambda text: detector.detect_language_of(text) == Language.TURKISH


def main():
    data = list(rows())
    judges = {"engine": engine_judge(), "py3langid": langid_judge(), "lingua": lingua_judge()}
    wrong = {name: collections.Counter() for name in judges}
    sizes = collections.Counter(set_name for set_name, _, _ in data)
    timing, deterministic = {}, {}
    for name, judge in judges.items():
        start = time.perf_counter()
        answers = [judge(text) for _, text, _ in data]
        timing[name] = (time.perf_counter() - start) / len(data) * 1e3
        deterministic[name] = answers == [judge(text) for _, text, _ in data]
        for (set_name, _, turkish), answer in zip(data, answers):
            wrong[name][set_name] += answer != turkish
    names = list(judges)
    print(f"{'set':40} {'n':>5} " + " ".join(f"{name:>10}" for name in names))
    for set_name in sorted(sizes):
        print(f"{set_name:40} {sizes[set_name]:5} " + " ".join(f"{wrong[name][set_name]:10}" for name in names))
    for kind in ("foreign", "turkish", "held", "third", "fourth"):
        total = sum(size for set_name, size in sizes.items() if set_name.startswith(kind))
        counts = " ".join(f"{sum(v for k, v in wrong[name].items() if k.startswith(kind)):10}" for name in names)
        print(f"{'all ' + kind:40} {total:5} " + counts)
    print(f"{'ms per prompt':46} " + " ".join(f"{timing[name]:10.3f}" for name in names))
    print(f"{'same answers on a second pass':46} " + " ".join(f"{str(deterministic[name]):>10}" for name in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
