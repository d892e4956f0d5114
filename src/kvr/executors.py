"""Where a batch's work items run: here, or in a pool of worker processes.

An executor has:

- ``engines``: how many engines it starts (the progress display says so);
- ``window``: how many work items may be in flight at once;
- ``start()``: start the engines, or begin to (called before the first item);
- ``submit(work)``: run ``kvr.work.run_work(work)`` somewhere and return an
  object with ``done()`` and ``result()``, like ``concurrent.futures.Future``;
- ``close()``: stop, dropping work not yet begun.

``in_input_order`` turns submitted items back into input order. A Dask
cluster is one more such executor: its client submits ``run_work`` with the
work item as its argument.
"""

from collections import deque

from kvr import engine as engines
from kvr.batch_io import UsageError
from kvr.work import run_work, start_worker


class Finished:
    """A result computed on submission, shaped like a future."""

    __slots__ = ("_value",)

    def __init__(self, value):
        self._value = value

    def done(self):
        return True

    def result(self):
        return self._value


class LocalExecutor:
    """Runs each item in this process as it is submitted, on this process's one engine."""

    engines = 1
    window = 1

    def start(self):
        engines.shared_engine()

    def submit(self, work):
        return Finished(run_work(work))

    def close(self):
        pass


class ProcessExecutor:
    """Runs items in `workers` processes, each building its own engine once when it starts."""

    def __init__(self, workers):
        self.engines = workers
        # Enough queued work that no worker waits for the parent between items.
        self.window = 4 * workers
        self._pool = None

    def start(self):
        import multiprocessing
        from concurrent.futures import ProcessPoolExecutor

        # spawn: the workers start clean, with no copy of this process's threads or state.
        self._pool = ProcessPoolExecutor(max_workers=self.engines, initializer=start_worker,
                                         mp_context=multiprocessing.get_context("spawn"))

    def submit(self, work):
        return self._pool.submit(run_work, work)

    def close(self):
        if self._pool is not None:
            self._pool.shutdown(wait=True, cancel_futures=True)


class DaskExecutor:
    """Runs items on the workers of a running Dask scheduler: each worker process
    builds its engine once (``kvr.engine.shared_engine``) and keeps it."""

    def __init__(self, address):
        try:
            from distributed import Client
        except ImportError:
            raise UsageError('--dask needs the dask extra: pip install "kvr[dask]"') from None
        try:
            self._client = Client(address, set_as_default=False, timeout="10s")
        except (OSError, TimeoutError) as error:
            raise UsageError(f"cannot reach the Dask scheduler at {address}: {error}") from None
        threads = sum(self._client.nthreads().values())
        if threads == 0:
            self._client.close()
            raise UsageError(f"the Dask scheduler at {address} has no workers")
        self.engines = len(self._client.nthreads())
        self.window = 4 * threads

    def start(self):
        pass  # the workers build their engines with their first item

    def submit(self, work):
        return self._client.submit(run_work, work, pure=False)

    def close(self):
        self._client.close()


def make_executor(workers, dask_address=None):
    if dask_address:
        return DaskExecutor(dask_address)
    return LocalExecutor() if workers == 1 else ProcessExecutor(workers)


def in_input_order(items, submit, window):
    """Yield (item, future) in input order, with at most `window` items in flight.

    Items that carry an error have no work and no future; they are yielded in
    their place, so that their messages and the results come out in input
    order as soon as they can.
    """
    pending = deque()
    for item in items:
        pending.append((item, None if item.error else submit(item.work)))
        while pending and (len(pending) > window or pending[0][1] is None or pending[0][1].done()):
            yield pending.popleft()
    while pending:
        yield pending.popleft()
