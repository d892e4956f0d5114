"""Speed and memory of ``kvr batch`` on a Batch API file (a benchmark, not a test).

    python bench/batch_speed.py [--requests 10000] [--workers 1 4]

Writes a Batch API file of chat requests (a system message and one of the
2,048 Turkish prompts of bench/data/turkish.jsonl as the user message, in
turn), runs the installed ``kvr batch`` on it once per worker count, and
prints for each: the wall time, requests per second over the whole run and
once results flow (after the engines have started), and the peak resident
memory of the command with its worker processes (sampled every 0.1 s), and
whether the output files are identical.
"""

import argparse
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import offline_data  # noqa: E402  (bench/ is the script's own folder)

offline_data.use_shared_data()

SYSTEMS = [
    "Sen yardımcı bir asistansın. Lütfen cevaplarını kısa ve net tut.",
    "Sen deneyimli bir yazılım mühendisisin; açıklamalarını adım adım yap.",
    "Yalnızca Türkçe cevap ver ve gereksiz ayrıntıdan kaçın.",
]
MODELS = ["gpt-4o-mini", "gpt-4o"]


def write_requests(path, count):
    with open(HERE / "data" / "turkish.jsonl", encoding="utf-8") as source:
        prompts = [json.loads(line)["text"] for line in source if line.strip()]
    with open(path, "w", encoding="utf-8") as out:
        for index in range(count):
            body = {"model": MODELS[index % len(MODELS)], "temperature": 0.2, "max_tokens": 512,
                    "messages": [{"role": "system", "content": SYSTEMS[index % len(SYSTEMS)]},
                                 {"role": "user", "content": prompts[index % len(prompts)]}]}
            request = {"custom_id": f"request-{index}", "method": "POST", "url": "/v1/chat/completions",
                       "body": body}
            out.write(json.dumps(request, ensure_ascii=False) + "\n")


def process_tree_rss_kib(root):
    """Resident memory of `root` and all its descendants, in KiB (Linux /proc)."""
    parents, rss = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/status") as status:
                resident = next((int(line.split()[1]) for line in status if line.startswith("VmRSS:")), 0)
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        rss[int(entry)] = resident
    tree, grew = {root}, True
    while grew:
        grown = tree | {pid for pid, parent in parents.items() if parent in tree}
        grew, tree = len(grown) > len(tree), grown
    return sum(rss.get(pid, 0) for pid in tree)


def run_batch(requests_path, output_path, workers):
    """(wall seconds, peak KiB of the process tree, the command's standard error)."""
    command = [sys.executable, "-m", "kvr", "batch", str(requests_path), "-o", str(output_path),
               "--workers", str(workers), "--no-progress"]
    with tempfile.TemporaryFile() as err:
        started = time.perf_counter()
        proc = subprocess.Popen(command, stderr=err, stdout=subprocess.DEVNULL)
        peak = 0
        while proc.poll() is None:
            peak = max(peak, process_tree_rss_kib(proc.pid))
            time.sleep(0.1)
        seconds = time.perf_counter() - started
        err.seek(0)
        text = err.read().decode("utf-8")
    if proc.returncode != 0:
        sys.exit(f"kvr batch failed ({proc.returncode}):\n{text}")
    return seconds, peak, text


def first_result_after(summary):
    found = re.search(r"the first after ([0-9.]+) s", summary)
    return float(found.group(1)) if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--requests", type=int, default=10_000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 4])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        requests_path = folder / "requests.jsonl"
        write_requests(requests_path, args.requests)
        size = requests_path.stat().st_size / 2 ** 20
        print(f"kvr batch on {args.requests} Batch API requests ({size:.1f} MiB), mode mid, "
              f"{os.cpu_count()} CPUs")
        print(f"{'workers':>7} {'wall s':>8} {'requests/s':>11} {'first result s':>15} "
              f"{'requests/s once flowing':>24} {'peak MiB (all processes)':>25}")
        digests = {}
        for workers in args.workers:
            output_path = folder / f"out-{workers}.jsonl"
            seconds, peak, err = run_batch(requests_path, output_path, workers)
            first = first_result_after(err)
            flowing = f"{args.requests / (seconds - first):24.1f}" if first is not None else f"{'-':>24}"
            print(f"{workers:7} {seconds:8.1f} {args.requests / seconds:11.1f} "
                  f"{first if first is not None else float('nan'):15.1f} {flowing} {peak / 1024:25.0f}")
            digests[workers] = hashlib.sha256(output_path.read_bytes()).hexdigest()
            summary = [line for line in err.splitlines() if "tokens" in line]
            for line in summary:
                print(f"{'':8}{line}")
        print(f"outputs identical across worker counts: {'yes' if len(set(digests.values())) == 1 else 'NO'}")


if __name__ == "__main__":
    main()
