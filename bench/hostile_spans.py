"""How the search for protected text grows on hostile input (a benchmark, not a test).

    python bench/hostile_spans.py [--size CHARACTERS]

Each input repeats a piece built to make the search for code, links, paths,
data and quotations look far ahead and fail: name=value runs, slashes between
digits, unclosed braces, closing brackets after a link, fence marks on one
line, stray quotes and apostrophes; and, for the writer's capitals, many names,
words in capitals and company forms. Every input is optimised in mode "min" at
half the size and at the full size (20,000 characters by default); the time
should about double (a ratio near 4 means quadratic time). Prints each input's
times and ratio, and ends with a non-zero status when a ratio passes 3.
"""

import argparse
import sys
import time

import offline_data

offline_data.use_shared_data()

# name: (piece repeated, text before the repeats)
HOSTILE_INPUTS = {
    "name=value run": ("=a", "Şu ayarı düzelt "),
    "slashes between digits": ("/1=", "Bak "),
    "dollar and apostrophe run": ("a$b'", "Bak "),
    "decimal commas": ("1,1", "Oranlar "),
    "unclosed braces": ("{a ", "Veri "),
    "closing brackets after a link": (")", "Bak https://ornek.com/a"),
    "square brackets never closed": ("[", "Liste "),
    "braces closed by the wrong bracket": ("[{]", "Liste "),
    "fence marks on one line": ("~~~a", "Kod "),
    "backtick fences on one line": ("```a ", "Kod "),
    "fence lines never closed": ("```x\nsatır\n", "Kod:\n"),
    "stray quotes": ("'a ", "Dedi ki "),
    "quoted names with suffixes": ("“x”'a ", "Kitaplar "),
    "dotted names": ("a.", "Bak "),
    "address local parts": ("a.b+", "Yaz "),
    "at signs": ("a@", "Yaz "),
    "versions": ("1.", "Sürüm "),
    "names of two words": ("Ali Veli geldi. ", "Toplantı notu: "),
    "words in capitals inside a line": ("ALICI SATICI ", "Sözleşmede "),
    "companies in capitals": ("FİDAN TARIM A.Ş. ", "Firmalar: "),
    "brackets of names never closed": ("(Horizon Europe Fund ", "Programlar "),
    "error messages after their names": ("TypeError: cannot read ", "Hata "),
}


def optimised_seconds(engine, text, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        started = time.perf_counter()
        engine.optimize_prompt(text, "min")
        best = min(best, time.perf_counter() - started)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=20_000, help="characters of the larger input")
    args = parser.parse_args()

    from kvr.core import KavroRudizEvaro

    engine = KavroRudizEvaro()
    print(f"{'input':36}{'half (ms)':>11}{'full (ms)':>11}{'ratio':>8}")
    worst = 0.0
    for name, (piece, lead) in HOSTILE_INPUTS.items():
        times = []
        for size in (args.size // 2, args.size):
            text = lead + piece * (size // len(piece))
            times.append(optimised_seconds(engine, text))
        ratio = times[1] / times[0] if times[0] else float("inf")
        worst = max(worst, ratio)
        print(f"{name:36}{times[0] * 1000:11.1f}{times[1] * 1000:11.1f}{ratio:8.2f}")
    print(f"worst ratio {worst:.2f} (about 2 is linear, about 4 quadratic)")
    sys.exit(0 if worst <= 3 else 1)


if __name__ == "__main__":
    main()
