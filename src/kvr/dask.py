"""Prompts on a Dask cluster, for corpora too large for one machine.

- ``optimize_bag(bag)``: a bag of prompt texts becomes a bag of reports;
- ``optimize_column(ddf, column)``: a dataframe gains the optimised text and
  the token counts as columns;
- ``optimize_on_cluster(address, items)``: (text, mode, model) items run
  through the scheduler at an address, results yielded in input order (the
  way in for ``kvr batch --dask ADDRESS``).

Each worker process builds one engine, the first time one of its tasks needs
it, and reuses it for every later partition (``worker_engine``). Workers need
kvr installed with this extra (``pip install "kvr[dask]"``), like the client.

``python -m kvr.dask ADDRESS IN OUT`` runs a JSON Lines file of prompts (a
"text" field per line) through a scheduler.
"""

import collections
import contextlib
import itertools
import json
import math
import sys
import time

MODES = ("min", "mid", "max")
DEFAULT_CHUNK_SIZE = 50

# The columns optimize_column adds, with their (nullable) dtypes: a missing
# text gives missing values, and so does a count the engine did not make
# (a blank prompt's report has no token counts).
RESULT_COLUMNS = {
    "optimized_text": "string",
    "status": "string",
    "raw_tokens": "Int64",
    "optimized_tokens": "Int64",
    "saved_tokens": "Int64",
    "savings_percentage": "Float64",
}
_COUNT_COLUMNS = ("raw_tokens", "optimized_tokens", "saved_tokens", "savings_percentage")

WorkItem = collections.namedtuple("WorkItem", "text mode model", defaults=("mid", None))
# One result of optimize_on_cluster: the report, or why the engine failed on that prompt.
ClusterResult = collections.namedtuple("ClusterResult", "report error")


# --------------------------------------------------------------------------
# One engine per worker process


def worker_engine():
    """This process's engine, built on first use and shared by the worker's task threads."""
    from kvr import engine as engines

    return engines.shared_engine()


def engine_builds():
    """How many engines this process has built (0 or 1); ``client.run`` it to see every worker's."""
    from kvr import engine as engines

    return engines.engine_builds()


# --------------------------------------------------------------------------
# Checks, made before anything is sent to the cluster


def _check_options(mode, model):
    if mode not in MODES:
        raise ValueError(f"unknown mode {mode!r}; the modes are {', '.join(MODES)}")
    if model is not None and not isinstance(model, str):
        raise TypeError(f"model must be a string or None, not {type(model).__name__}")


def _checked_text(text):
    if not isinstance(text, str):
        raise TypeError(f"a prompt must be a string, not {type(text).__name__}")
    return text


# --------------------------------------------------------------------------
# Bags


def _optimize_partition(texts, mode, model):
    engine = worker_engine()
    return [engine.optimize_prompt(_checked_text(text), mode, model) for text in texts]


def optimize_bag(bag, mode="mid", model=None):
    """A bag of reports (the engine's dicts), one per text of `bag`, in the same order."""
    _check_options(mode, model)
    return bag.map_partitions(_optimize_partition, mode, model)


# --------------------------------------------------------------------------
# Dataframes


def _is_missing(value):
    import pandas

    return value is None or value is pandas.NA or (isinstance(value, float) and math.isnan(value))


def _optimize_frame(frame, column, mode, model):
    import pandas

    engine = worker_engine()
    rows = {name: [] for name in RESULT_COLUMNS}
    for index, text in frame[column].items():
        if _is_missing(text):
            report = {"metrics": {}}
        elif isinstance(text, str):
            report = engine.optimize_prompt(text, mode, model)
        else:
            raise TypeError(f"row {index!r} of column {column!r} holds "
                            f"{type(text).__name__}, not a text")
        metrics = report["metrics"] or {}
        rows["optimized_text"].append(report.get("optimized_text"))
        rows["status"].append(report.get("status"))
        for name in _COUNT_COLUMNS:
            rows[name].append(metrics.get(name))
    # Columns of the result names already there are replaced, and all of them
    # come last, in the order the meta of optimize_column gives.
    result = frame.drop(columns=[name for name in RESULT_COLUMNS if name in frame.columns])
    for name, dtype in RESULT_COLUMNS.items():
        result[name] = pandas.array(rows[name], dtype=dtype)
    return result


def optimize_column(ddf, column, mode="mid", model=None):
    """`ddf` with the optimised text, status and token counts of `column` as new columns.

    The columns are those of RESULT_COLUMNS; columns of those names already in
    `ddf` are replaced. Missing texts (None, NaN) give missing values.
    """
    _check_options(mode, model)
    if column not in ddf.columns:
        raise KeyError(f"no column {column!r}; the columns are {', '.join(map(str, ddf.columns))}")
    meta = {name: dtype for name, dtype in ddf.dtypes.items() if name not in RESULT_COLUMNS}
    meta.update(RESULT_COLUMNS)
    return ddf.map_partitions(_optimize_frame, column, mode, model, meta=meta)


# --------------------------------------------------------------------------
# A stream of work items through a running scheduler


def _optimize_chunk(items):
    """Runs on a worker: each prompt's report, or the engine's error for that prompt alone."""
    engine = worker_engine()
    results = []
    for text, mode, model in items:
        try:
            results.append(ClusterResult(engine.optimize_prompt(text, mode, model), None))
        except Exception as error:  # noqa: BLE001 - one bad prompt must not end the run
            results.append(ClusterResult(None, f"the engine failed: {type(error).__name__}: {error}"))
    return results


def _checked_items(items):
    for item in items:
        text, mode, model = WorkItem(*item) if isinstance(item, tuple) else WorkItem(item)
        _check_options(mode, model)
        yield WorkItem(_checked_text(text), mode, model)


def _chunks(iterable, size):
    iterator = iter(iterable)
    while True:
        chunk = list(itertools.islice(iterator, size))
        if not chunk:
            return
        yield chunk


@contextlib.contextmanager
def _client(address):
    """A client of the scheduler at `address`, closed afterwards; a Client passed in is used as is."""
    if hasattr(address, "submit"):
        yield address
        return
    try:
        from distributed import Client
    except ImportError:
        raise ImportError('running on a Dask cluster needs the dask extra: '
                          'pip install "kvr[dask]"') from None
    with Client(address, set_as_default=False) as client:
        yield client


def optimize_on_cluster(address, items, chunk_size=DEFAULT_CHUNK_SIZE, in_flight=None):
    """Yield a ClusterResult per item, in input order, computed on the cluster at `address`.

    `address` is the scheduler's address (tcp://HOST:8786) or a connected
    distributed.Client.

    `items` are texts or (text, mode, model) tuples, read lazily: at most
    `in_flight` chunks of `chunk_size` prompts are out at once (default: two
    per worker thread), so a file of millions of prompts streams through in
    bounded memory. Unknown modes and texts that are not strings raise
    before they are sent.
    """
    if chunk_size < 1:
        raise ValueError(f"chunk_size must be 1 or more, not {chunk_size}")
    chunks = _chunks(_checked_items(items), chunk_size)
    # The first chunk is read (and checked) before connecting: no input, no connection.
    first = next(chunks, None)
    if first is None:
        return
    with _client(address) as client:
        window = in_flight or max(2, 2 * sum(client.nthreads().values()))
        pending = collections.deque()
        for chunk in itertools.chain([first], chunks):
            pending.append(client.submit(_optimize_chunk, chunk, pure=False))
            while len(pending) >= window:
                yield from pending.popleft().result()
        while pending:
            yield from pending.popleft().result()


# --------------------------------------------------------------------------
# python -m kvr.dask ADDRESS IN OUT


def _read_jsonl(path, failures):
    """(record, text) per usable line of a JSON Lines file; bad lines go to `failures`."""
    with open(path, encoding="utf-8") as stream:
        for lineno, line in enumerate(stream, 1):
            if not line.strip():
                continue
            try:
                record = json.loads(line)
            except ValueError as error:
                failures.append(f"{path}, line {lineno}: not valid JSON ({error})")
                continue
            if not isinstance(record, dict) or not isinstance(record.get("text"), str):
                failures.append(f'{path}, line {lineno}: no "text" string')
                continue
            yield record, record["text"]


def main(argv=None):
    import argparse

    parser = argparse.ArgumentParser(
        prog="python -m kvr.dask",
        description='Run a JSON Lines file of prompts (a "text" field per line) through a '
                    "running Dask scheduler and write JSON Lines.")
    parser.add_argument("address", help="the scheduler, e.g. tcp://10.0.0.5:8786")
    parser.add_argument("input", metavar="IN")
    parser.add_argument("output", metavar="OUT")
    parser.add_argument("--mode", choices=MODES, default="mid")
    parser.add_argument("--model", metavar="NAME")
    parser.add_argument("--chunk-size", type=int, default=DEFAULT_CHUNK_SIZE, metavar="N",
                        help=f"prompts per task (default {DEFAULT_CHUNK_SIZE})")
    args = parser.parse_args(argv)

    started = time.perf_counter()
    failures = []
    records = collections.deque()

    def texts():
        for record, text in _read_jsonl(args.input, failures):
            records.append(record)
            yield WorkItem(text, args.mode, args.model)

    done = 0
    with open(args.output, "w", encoding="utf-8") as out:
        for result in optimize_on_cluster(args.address, texts(), chunk_size=args.chunk_size):
            record = records.popleft()
            if result.error:
                failures.append(f"prompt {record.get('id', done + 1)}: {result.error}")
            else:
                report = result.report
                record.update(optimized_text=report["optimized_text"], status=report["status"],
                              metrics=report["metrics"])
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
            done += 1
    seconds = time.perf_counter() - started
    for failure in failures:
        sys.stderr.write(f"kvr: {failure}; skipped\n")
    rate = done / seconds if seconds else 0.0
    sys.stderr.write(f"kvr: {done} prompts in {seconds:.1f} s ({rate:.1f} prompts/s)\n")
    return 1 if failures else 0


if __name__ == "__main__":
    # Run the imported module's main, not this copy's: tasks must refer to
    # kvr.dask by name, so that workers share its engine cache.
    from kvr.dask import main as module_main

    sys.exit(module_main())
