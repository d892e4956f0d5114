"""Long prompts: a request and a pasted document (a benchmark, not a test).

    python bench/longdocs.py [--data FILE] [--failures] [--show ID]

Each prompt of bench/data/longdocs.jsonl (written by someone who had not seen
the rules) is a request and a Turkish document of 150-600 words: reports,
e-mail threads, legal and policy texts, news, minutes, complaints, medical,
product, academic, announcement and finance texts. Each lists the facts that
must survive: numbers, names, dates and negated verbs, a verb with the
everyday forms that say the same ("onaylanmamıştır", also "onaylanmadı").

Prints, per mode, the mean saving (o200k_base, through "gpt-4o"), the facts
still found in the optimised text (case folded the Turkish way) per kind, and
how many prompts came out costing more tokens than they went in. --failures
lists every fact lost; --show ID prints one prompt's outputs.
"""

import argparse
import collections
import pathlib
import statistics
import sys

HERE = pathlib.Path(__file__).resolve().parent
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()

MODES = ("min", "mid", "max")


def turkish_lower(text):
    return text.replace("İ", "i").replace("I", "ı").lower()


def fact_kept(fact, output):
    """The fact, or an everyday form of it, in the output: case folded the Turkish
    way (I -> ı) or the plain way, for a Latin code such as "INC-2025-0318"."""
    forms = [fact["text"], *fact.get("also", [])]
    return any(turkish_lower(form) in turkish_lower(output) or form.lower() in output.lower() for form in forms)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=str(HERE / "data" / "longdocs.jsonl"))
    parser.add_argument("--failures", action="store_true")
    parser.add_argument("--show")
    arguments = parser.parse_args()

    from kvr.core import KavroRudizEvaro
    engine = KavroRudizEvaro()
    prompts = offline_data.read_rows(arguments.data)
    words = [len(prompt["text"].split()) for prompt in prompts]
    print(f"{len(prompts)} prompts, {min(words)}-{max(words)} words "
          f"(mean {statistics.mean(words):.0f}), {sum(len(p['facts']) for p in prompts)} facts")
    print(f"{'mode':5} {'mean %':>7} {'median %':>9} {'facts kept':>12}  by kind{'':30} longer")
    for mode in MODES:
        savings, kept, total, longer, lost = [], collections.Counter(), collections.Counter(), 0, []
        for prompt in prompts:
            report = engine.optimize_prompt(prompt["text"], mode, "gpt-4o")
            metrics = report["metrics"]
            savings.append(metrics["savings_percentage"] if report["status"] == "processed" else 0.0)
            longer += metrics["optimized_tokens"] > metrics["raw_tokens"]
            for fact in prompt["facts"]:
                total[fact["kind"]] += 1
                if fact_kept(fact, report["optimized_text"]):
                    kept[fact["kind"]] += 1
                else:
                    lost.append((prompt["id"], fact["text"]))
            if arguments.show == prompt["id"]:
                print(f"--- {mode}: {report['optimized_text']}\n")
        by_kind = " ".join(f"{kind} {kept[kind]}/{total[kind]}" for kind in sorted(total))
        print(f"{mode:5} {statistics.mean(savings):7.2f} {statistics.median(savings):9.2f} "
              f"{sum(kept.values()):5}/{sum(total.values()):<6}  {by_kind:37} {longer}")
        if arguments.failures:
            for prompt_id, fact in lost:
                print(f"      lost in {prompt_id}: {fact!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
