"""Protected text: code, links, data and quoted text reach the model as written
(a benchmark, not a test).

    python bench/protected.py [--data FILE] [--failures]

The data (bench/data/protected.jsonl) are Turkish prompts that carry code
blocks, inline code, URLs, e-mail addresses, paths, JSON, identifiers, version
strings, quotations and text between keep markers, each listed with the exact
text that must come back; they were written by someone who had not seen the
engine. Prints, per kind and per mode, how many of those items the optimised
text holds byte for byte, how many prompts were bypassed as foreign, and the
mean saving per mode. --failures lists every item lost.
"""

import argparse
import collections
import pathlib
import statistics

import offline_data

offline_data.use_shared_data()

HERE = pathlib.Path(__file__).resolve().parent
MODES = ("min", "mid", "max")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=str(HERE / "data" / "protected.jsonl"))
    parser.add_argument("--failures", action="store_true", help="list every item lost")
    args = parser.parse_args()

    from kvr.core import KavroRudizEvaro

    engine = KavroRudizEvaro()
    rows = offline_data.read_rows(args.data)
    kept = collections.defaultdict(lambda: collections.Counter())  # (kind, mode) -> kept/total
    statuses = {mode: collections.Counter() for mode in MODES}
    savings = {mode: [] for mode in MODES}
    lost = []
    for row in rows:
        for mode in MODES:
            report = engine.optimize_prompt(row["text"], mode)
            statuses[mode][report["status"]] += 1
            savings[mode].append(report["metrics"].get("savings_percentage", 0.0))
            output = report["optimized_text"]
            for item in row["items"]:
                present = item["text"] in output
                if item["kind"] == "marker":
                    present = present and "<kvr>" not in output and "</kvr>" not in output
                kept[item["kind"], mode]["kept"] += present
                kept[item["kind"], mode]["total"] += 1
                if not present:
                    lost.append((row["id"], mode, item["kind"], item["text"], output))

    kinds = sorted({kind for kind, _ in kept})
    print(f"{len(rows)} prompts, {sum(len(row['items']) for row in rows)} protected items")
    print(f"\n{'kind':12}" + "".join(f"{mode:>16}" for mode in MODES))
    for kind in kinds + ["all"]:
        cells = []
        for mode in MODES:
            if kind == "all":
                counts = sum((kept[k, mode] for k in kinds), collections.Counter())
            else:
                counts = kept[kind, mode]
            cells.append(f"{counts['kept']:>6}/{counts['total']:<5} {counts['kept'] / counts['total'] * 100:5.1f}%"
                         if counts["total"] else "")
        print(f"{kind:12}" + "".join(f"{cell:>16}" for cell in cells))
    print()
    for mode in MODES:
        bypassed = statuses[mode]["bypass_foreign_language"]
        print(f"{mode}: mean saving {statistics.mean(savings[mode]):5.2f}%  "
              f"bypassed as foreign {bypassed}/{len(rows)} ({bypassed / len(rows) * 100:.1f}%)  "
              f"statuses {dict(sorted(statuses[mode].items()))}")
    if args.failures:
        print("\nitems lost:")
        for prompt_id, mode, kind, text, output in lost:
            print(f"- {prompt_id} {mode} {kind}: {text!r}\n    output: {output[:300]!r}")


if __name__ == "__main__":
    main()
