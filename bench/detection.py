"""Language detection on hard cases (a benchmark, not a test).

    python bench/detection.py [--failures] [--held-out]

Sets:
  * detection_foreign.jsonl: 387 prompts that are not Turkish (short English
    with Turkish-looking endings, English with Turkish names, general English,
    German, French, Spanish, Italian, Dutch, Portuguese, Azerbaijani, other
    Turkic languages, code), and detection_turkish.jsonl: 151 hard Turkish
    prompts (documents with list labels, quoted English, code, no Turkish
    letters, one or two words, dense jargon), both written by someone who had
    not seen the engine. A fixed 30% of each (by id) is kept out of tuning:
    its figures print apart, and --failures lists only the rest unless
    --held-out is given;
  * detection_held.jsonl: 365 more, from a second writer (Azerbaijani,
    Turkmen, Uzbek, Gagauz, Crimean Tatar, short English, short Romance and
    Germanic queries, short Turkish, Turkish dense with English terms); all of
    it counts as held out (its failures were looked at when the arbiter's
    trigger was chosen);
  * detection_third.jsonl: 260 from a third writer, written after that choice
    and held out (Azerbaijani requests and queries, many without ə, short
    Turkish, much of it in ASCII, Turkish with English inside, short English
    and Romance or German queries);
  * detection_fourth.jsonl: 150 from a fourth writer, held out (Gagauz,
    Crimean Tatar, Turkmen, Azerbaijani typed without ə, and Turkish of the
    same kinds, some with regional words);
  * detection_fifth.jsonl: 415 from a fifth writer, held out (short English
    with Turkish-looking endings and Turkish names, short Romance and Germanic
    queries, code, Azerbaijani half typed without ə, Gagauz, Crimean Tatar,
    Turkmen, and Turkish: very short, ASCII, with English terms);
  * detection_sixth.jsonl: 300 from a sixth writer, held out (Gagauz,
    Crimean Tatar, Turkmen and Azerbaijani requests and queries, half typed
    without their letters; Turkish very short, ASCII, regional, with English
    terms or naming those countries; short English, Uzbek, Romance and German);
  * detection_seventh.jsonl: 300 from a seventh writer, held out (Azerbaijani
    half typed carelessly, Gagauz, Crimean Tatar and Turkmen with and without
    their letters; hard Turkish: very short, ASCII, regional, with English
    terms, naming Turkic countries, list-like documents; short English,
    Uzbek, Romance and German);
  * detection_eighth.jsonl: 240 from an eighth writer, held out and first run
    after the endings of the other Turkic languages and the pasted error
    message were in (Azerbaijani in three spellings, Gagauz, Crimean Tatar,
    Turkmen; hard Turkish with pasted error messages, regional spelling and
    list labels; short English, Uzbek and European queries);
  * the Turkish prompts of turkish.jsonl, turkish_blind.jsonl, guard.jsonl,
    protected.jsonl and longdocs.jsonl (when present), and foreign.jsonl.

Each prompt goes through optimize_prompt in mode min (which judges the free
text, without code, links and quotations); a Turkish prompt is wrong when it
comes back "bypass_foreign_language", a foreign one when Turkish rules ran on
it (status "processed" or "fallback_empty_prevented").
Prints the wrong calls per set and language, and the time detection takes.
"""

import argparse
import collections
import hashlib
import pathlib
import time

import offline_data

offline_data.use_shared_data()

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"
HELD_OUT_SHARE = 0.3


def load(name):
    path = DATA / name
    return offline_data.read_rows(path) if path.exists() else []


# The sets of the writers after the first, held out whole.
HELD_OUT_WRITERS = (("detection_held.jsonl", "second"), ("detection_third.jsonl", "third"),
                    ("detection_fourth.jsonl", "fourth"), ("detection_fifth.jsonl", "fifth"),
                    ("detection_sixth.jsonl", "sixth"), ("detection_seventh.jsonl", "seventh"),
                    ("detection_eighth.jsonl", "eighth"))


def held_out(row):
    digest = hashlib.sha256(row["id"].encode()).digest()
    return digest[0] / 256 < HELD_OUT_SHARE


def wrong(engine, text, turkish):
    status = engine.optimize_prompt(text, "min")["status"]
    if turkish:
        return status == "bypass_foreign_language"
    return status in ("processed", "fallback_empty_prevented")


def prompt_sets():
    """(set name, [(label, text, is_turkish, id, held out)])."""
    sets = collections.OrderedDict()
    for row in load("detection_foreign.jsonl"):
        sets.setdefault(f"foreign: {row['set']}", []).append((row["lang"], row["text"], False, row["id"], held_out(row)))
    for row in load("detection_turkish.jsonl"):
        sets.setdefault(f"turkish: {row['set']}", []).append(("tr", row["text"], True, row["id"], held_out(row)))
    for name, writer in HELD_OUT_WRITERS:
        for row in load(name):
            sets.setdefault(f"{writer} writer: {row['set']}", []).append(
                (row["lang"], row["text"], row["lang"] == "tr", row["id"], True))
    for row in load("foreign.jsonl"):
        name = "corpus turkish (foreign.jsonl)" if row["turkish"] else f"corpus foreign: {row['lang']}"
        sets.setdefault(name, []).append((row["lang"], row["text"], row["turkish"], row.get("id", ""), False))
    for name in ("turkish.jsonl", "turkish_blind.jsonl", "guard.jsonl", "protected.jsonl", "longdocs.jsonl"):
        rows = load(name)
        if rows:
            sets[f"corpus turkish: {name}"] = [("tr", row["text"], True, row.get("id", ""), False) for row in rows]
    return sets


def print_azerbaijani(wrong_texts):
    """Azerbaijani taken for Turkish (its text among `wrong_texts`, the texts
    the sets above got wrong), apart from the prompts a reader of both languages
    found to be correct Turkish as written (az_also_turkish.jsonl), which no
    reading of the text alone can call Azerbaijani."""
    labels = {(row["file"], row["id"]): row["also_turkish"] for row in load("az_also_turkish.jsonl")}
    counts = collections.Counter()
    for name in ("detection_foreign.jsonl", *(name for name, _ in HELD_OUT_WRITERS)):
        for row in load(name):
            if row["lang"] != "az":
                continue
            kind = "also Turkish" if labels.get((name, row["id"])) else "not Turkish"
            counts[kind, "all"] += 1
            counts[kind, "processed"] += row["text"] in wrong_texts
    print(f"Azerbaijani processed: {counts['not Turkish', 'processed']} of {counts['not Turkish', 'all']} "
          f"that are not correct Turkish as written, {counts['also Turkish', 'processed']} of "
          f"{counts['also Turkish', 'all']} that a reader finds correct Turkish")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--failures", action="store_true", help="list the wrong calls")
    parser.add_argument("--held-out", action="store_true", help="with --failures: also those of the held-out part")
    args = parser.parse_args()
    from kvr.core import KavroRudizEvaro

    engine = KavroRudizEvaro()
    totals = {"turkish": [0, 0], "foreign": [0, 0]}
    wrong_calls = []
    print(f"{'set':48} {'tuned on':>14} {'held out':>14}")
    for name, rows in prompt_sets().items():
        cells = []
        for part in (False, True):
            chosen = [row for row in rows if row[4] == part]
            wrong_rows = [row for row in chosen if wrong(engine, row[1], row[2])]
            side = "turkish" if all(row[2] for row in chosen) else "foreign"
            if chosen and "corpus" not in name:
                totals[side][0] += len(wrong_rows)
                totals[side][1] += len(chosen)
            cells.append(f"{len(wrong_rows):>4}/{len(chosen):<4} {len(wrong_rows) / len(chosen) * 100:4.1f}%"
                         if chosen else "")
            wrong_calls.extend((name, part, row) for row in wrong_rows)
        by_language = collections.Counter(row[0] for part_name, part, row in wrong_calls if part_name == name)
        languages = ", ".join(f"{lang} {count}" for lang, count in sorted(by_language.items())) if by_language else ""
        print(f"{name:48} {cells[0]:>14} {cells[1]:>14}  {languages}")
    for side, (count, total) in totals.items():
        print(f"hard {side} prompts wrong: {count}/{total} ({count / total * 100:.1f}%)" if total else "")

    print_azerbaijani({row[1] for _, _, row in wrong_calls})

    texts = [row[1] for rows in prompt_sets().values() for row in rows][:3000]
    start = time.perf_counter()
    for text in texts:
        engine.is_turkish_prompt(text)
    detection = time.perf_counter() - start
    start = time.perf_counter()
    for text in texts:
        engine.optimize_prompt(text, "min")
    whole = time.perf_counter() - start
    print(f"\nis_turkish_prompt: {detection / len(texts) * 1e6:.0f} µs per prompt, "
          f"{detection / whole * 100:.1f}% of a min call ({whole / len(texts) * 1e3:.2f} ms)")
    if args.failures:
        for name, part, (label, text, turkish, row_id, _) in wrong_calls:
            if part and not args.held_out:
                continue
            print(f"- [{name}] {row_id} ({'Turkish' if turkish else label}) {text[:160]!r}")


if __name__ == "__main__":
    main()
