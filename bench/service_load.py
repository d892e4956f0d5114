"""Load on `kvr serve` (a benchmark, not a test).

    python bench/service_load.py [--requests 5000] [--concurrency 16] [--workers 1 4]

For each worker count: starts the service on a free port of 127.0.0.1, waits
until every worker's engine is built, sends a short warm-up, then the
requests (POST /v1/optimize, the prompts of bench/data/turkish.jsonl in turn,
mode mid) from `--concurrency` threads, each on its own keep-alive
connection. Prints requests per second, p50/p99 latency, errors (anything
but 200) and the resident memory of each worker process after the run.
Needs the serve extra (pip install ".[serve]").
"""

import argparse
import http.client
import itertools
import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import offline_data  # noqa: E402

offline_data.use_shared_data()

HOST = "127.0.0.1"
START_LIMIT_S = 300  # engines take seconds each; give up on a service that never gets ready


def load_prompts():
    with open(HERE / "data" / "turkish.jsonl", encoding="utf-8") as source:
        return [json.loads(line)["text"] for line in source if line.strip()]


def free_port():
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]


def get(port, path):
    connection = http.client.HTTPConnection(HOST, port, timeout=10)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.read().decode("utf-8")
    finally:
        connection.close()


def engines_ready(port):
    try:
        status, text = get(port, "/metrics")
    except OSError:
        return 0
    for line in text.splitlines():
        if line.startswith("kvr_engines_ready "):
            return int(float(line.split()[1]))
    return 0


def start_service(port, workers, log_path):
    log = open(log_path, "wb")
    process = subprocess.Popen(
        [sys.executable, "-m", "kvr.service", "--host", HOST, "--port", str(port),
         "--workers", str(workers)],
        stdout=log, stderr=subprocess.STDOUT, cwd=tempfile.gettempdir())
    started = time.perf_counter()
    while engines_ready(port) < workers:
        if process.poll() is not None or time.perf_counter() - started > START_LIMIT_S:
            process.kill()
            raise SystemExit(f"the service did not get ready; see {log_path}")
        time.sleep(0.2)
    return process, time.perf_counter() - started


def worker_pids(server_pid, workers):
    """The processes holding an engine: the server itself, or its spawned workers."""
    if workers == 1:
        return [server_pid]
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read()
        except OSError:
            continue
        if parent == server_pid and b"spawn_main" in command:
            pids.append(int(entry))
    return sorted(pids)


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def run_load(port, prompts, requests, concurrency):
    """Latencies (s) of the requests answered 200, and the errors, over `requests` requests."""
    numbers = itertools.count()
    lock = threading.Lock()
    latencies, errors = [], []

    def client():
        connection = http.client.HTTPConnection(HOST, port, timeout=120)
        while True:
            with lock:
                number = next(numbers)
            if number >= requests:
                break
            body = json.dumps({"text": prompts[number % len(prompts)]}).encode("utf-8")
            started = time.perf_counter()
            try:
                connection.request("POST", "/v1/optimize", body=body,
                                   headers={"Content-Type": "application/json"})
                response = connection.getresponse()
                response.read()
                status = response.status
            except (OSError, http.client.HTTPException) as error:
                status = repr(error)
                connection.close()
                connection = http.client.HTTPConnection(HOST, port, timeout=120)
            elapsed = time.perf_counter() - started
            with lock:
                (latencies.append(elapsed) if status == 200 else errors.append(status))
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(concurrency)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - started, latencies, errors


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=5000)
    parser.add_argument("--concurrency", type=int, default=16)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--warm-up", type=int, default=64, help="requests sent before timing")
    args = parser.parse_args()

    prompts = load_prompts()
    print(f"{args.requests} requests at concurrency {args.concurrency}, POST /v1/optimize, "
          f"mode mid, prompts of bench/data/turkish.jsonl in turn; {os.cpu_count()} CPUs")
    print(f"{'workers':>7} {'ready s':>8} {'req/s':>7} {'p50 ms':>8} {'p99 ms':>8} "
          f"{'errors':>6}  RSS per worker (MiB)")
    for workers in args.workers:
        port = free_port()
        log_path = os.path.join(tempfile.gettempdir(), f"kvr-service-load-{workers}.log")
        process, ready_seconds = start_service(port, workers, log_path)
        try:
            run_load(port, prompts[-args.warm_up:], args.warm_up, args.concurrency)
            seconds, latencies, errors = run_load(port, prompts, args.requests, args.concurrency)
            memory = [resident_mib(pid) for pid in worker_pids(process.pid, workers)]
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=60)
        rate = args.requests / seconds
        p50 = percentile(latencies, 0.50) * 1000 if latencies else float("nan")
        p99 = percentile(latencies, 0.99) * 1000 if latencies else float("nan")
        shown = " ".join(f"{mib:.0f}" for mib in memory)
        print(f"{workers:>7} {ready_seconds:>8.1f} {rate:>7.1f} {p50:>8.0f} {p99:>8.0f} "
              f"{len(errors):>6}  {shown}", flush=True)
        if errors:
            print(f"        first errors: {errors[:5]}")


if __name__ == "__main__":
    main()
