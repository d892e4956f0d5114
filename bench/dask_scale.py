"""kvr.dask on a LocalCluster of 1, 2 and 4 worker processes (a benchmark, not a test).

    python bench/dask_scale.py [--prompts 20000] [--workers 1 2 4] [--partition-size 100]

For each worker count: starts a LocalCluster (one thread per worker process,
since an engine call holds the GIL), has every worker build its engine, then
times optimize_bag over the prompts (bench/data/turkish.jsonl cycled, mode
mid) with the reports brought back to this process. Prints the engine start,
the run's time, prompts per second, and the speed-up over the first worker
count. Needs the dask extra (pip install ".[dask]").
"""

import argparse
import itertools
import json
import os
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import offline_data  # noqa: E402

offline_data.use_shared_data()


def load_prompts(count):
    with open(HERE / "data" / "turkish.jsonl", encoding="utf-8") as source:
        texts = [json.loads(line)["text"] for line in source if line.strip()]
    return list(itertools.islice(itertools.cycle(texts), count))


def build_engine():
    import kvr.dask

    kvr.dask.worker_engine()
    return os.getpid()


def measure(workers, prompts, partition_size):
    import dask.bag
    from distributed import Client, LocalCluster

    import kvr.dask

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        started = time.perf_counter()
        builds = [client.submit(build_engine, workers=[address], allow_other_workers=False,
                                pure=False) for address in client.scheduler_info()["workers"]]
        client.gather(builds)
        engine_seconds = time.perf_counter() - started

        bag = dask.bag.from_sequence(prompts, partition_size=partition_size)
        started = time.perf_counter()
        reports = kvr.dask.optimize_bag(bag).compute()
        seconds = time.perf_counter() - started
        assert len(reports) == len(prompts)
        builds_per_worker = sorted(client.run(kvr.dask.engine_builds).values())
    return engine_seconds, seconds, builds_per_worker


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prompts", type=int, default=20000)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--partition-size", type=int, default=100)
    args = parser.parse_args()

    prompts = load_prompts(args.prompts)
    print(f"{len(prompts)} prompts (bench/data/turkish.jsonl cycled), mode mid, "
          f"partitions of {args.partition_size}; {os.cpu_count()} CPUs")
    print(f"{'workers':>7} {'engines s':>9} {'run s':>8} {'prompts/s':>10} {'speed-up':>8}  "
          "engines built per worker")
    first_rate = None
    for workers in args.workers:
        engine_seconds, seconds, builds = measure(workers, prompts, args.partition_size)
        rate = len(prompts) / seconds
        first_rate = first_rate or rate
        print(f"{workers:>7} {engine_seconds:>9.1f} {seconds:>8.1f} {rate:>10.1f} "
              f"{rate / first_rate:>8.2f}  {builds}", flush=True)


if __name__ == "__main__":
    main()
