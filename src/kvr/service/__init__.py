"""``kvr serve``: the engine behind a local HTTP service.

Each worker process builds one engine when it starts and keeps it warm; the
endpoints are in ``kvr.service.app``. This module holds only the options and
the start-up, and imports the optional packages (Starlette, uvicorn,
prometheus-client) inside ``run``, so that adding the options to a parser
costs nothing and works without the ``serve`` extra.

``add_arguments(parser)`` and ``run(args)`` are what a command line needs;
``python -m kvr.service`` is the same service on its own.
"""

import argparse
import importlib.util
import os
import shutil
import signal
import sys
import tempfile

from kvr.service.settings import (DEFAULT_MAX_BATCH, DEFAULT_MAX_BODY, DEFAULT_THREADS,
                                  LOG_LEVELS, MODES, Settings)

EXIT_OK = 0
EXIT_FAILED = 1

_MISSING_EXTRA = ("kvr serve needs the serve extra (Starlette, uvicorn, prometheus-client): "
                  "pip install \"kvr[serve]\"")


def _whole_number(minimum, maximum=None):
    def parse(value):
        try:
            number = int(value)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {value!r}") from None
        if number < minimum or (maximum is not None and number > maximum):
            bounds = f"from {minimum} to {maximum}" if maximum is not None else f"{minimum} or more"
            raise argparse.ArgumentTypeError(f"must be {bounds}, not {number}")
        return number
    return parse


def add_arguments(parser):
    """Add the service's options to an argparse parser (or sub-command parser)."""
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1, this machine only; "
                             "0.0.0.0 opens it to the network)")
    parser.add_argument("--port", type=_whole_number(0, 65535), default=8000,
                        help="port to listen on (default 8000)")
    parser.add_argument("--workers", type=_whole_number(1), default=1, metavar="N",
                        help="worker processes, each with its own engine (about 0.2 GB and "
                             "a few seconds to start each; default 1)")
    parser.add_argument("--mode", choices=MODES, default="mid",
                        help="mode for requests that name none (default mid)")
    parser.add_argument("--max-body", type=_whole_number(1), default=DEFAULT_MAX_BODY,
                        metavar="BYTES",
                        help=f"largest request body accepted (default {DEFAULT_MAX_BODY}); "
                             "larger ones get 413")
    parser.add_argument("--max-batch", type=_whole_number(1), default=DEFAULT_MAX_BATCH,
                        metavar="N",
                        help=f"most texts in one batch request (default {DEFAULT_MAX_BATCH})")
    parser.add_argument("--threads", type=_whole_number(1), default=DEFAULT_THREADS,
                        metavar="N",
                        help="engine calls each worker runs at once, off its event loop "
                             f"(default {DEFAULT_THREADS})")
    parser.add_argument("--log-level", choices=LOG_LEVELS, default="info",
                        help="info logs one line per request; debug also logs the prompt "
                             "texts (default info)")
    return parser


def _log_config(level):
    """uvicorn's loggers and ours, one plain line each on standard error."""
    handler = {"class": "logging.StreamHandler", "formatter": "plain",
               "stream": "ext://sys.stderr"}
    logger = {"handlers": ["stderr"], "level": level.upper(), "propagate": False}
    return {
        "version": 1,
        "disable_existing_loggers": False,
        "formatters": {"plain": {
            "format": "%(asctime)s %(levelname)s [%(process)d] %(name)s: %(message)s"}},
        "handlers": {"stderr": handler},
        "loggers": {"uvicorn": dict(logger), "kvr.service": dict(logger)},
    }


def _raise_interrupt(signum, frame):
    # A single-process uvicorn re-sends the SIGTERM it shut down on to the
    # previous handler; ending through an exception lets run() clean up.
    raise KeyboardInterrupt


def run(args):
    """Start the service and serve until interrupted; returns the exit status."""
    from kvr.engine import use_package_data

    # Looked for, not imported: prometheus_client must first be imported
    # after PROMETHEUS_MULTIPROC_DIR is set, also in this process.
    missing = [name for name in ("starlette", "uvicorn", "prometheus_client")
               if importlib.util.find_spec(name) is None]
    if missing:
        sys.stderr.write(f"kvr: error: {_MISSING_EXTRA}\n")
        return EXIT_FAILED

    settings = Settings(mode=args.mode, max_body=args.max_body, max_batch=args.max_batch,
                        threads=args.threads, log_level=args.log_level)
    use_package_data(os.environ)
    # The workers (spawned, or this process) read their settings and the
    # shared metrics directory from the environment they inherit; the
    # directory must be set before any of them imports prometheus_client.
    metrics_dir = tempfile.mkdtemp(prefix="kvr-metrics-")
    os.environ["PROMETHEUS_MULTIPROC_DIR"] = metrics_dir
    settings.export(os.environ)
    import uvicorn  # imports no prometheus_client, so it may come after the directory is set

    previous_handler = signal.signal(signal.SIGTERM, _raise_interrupt)
    try:
        uvicorn.run("kvr.service.app:create_app_from_environment", factory=True,
                    host=args.host, port=args.port, workers=args.workers,
                    log_config=_log_config(args.log_level), log_level=args.log_level,
                    access_log=False, server_header=False)
    except KeyboardInterrupt:
        pass
    except SystemExit as stop:
        return stop.code if isinstance(stop.code, int) else EXIT_FAILED
    finally:
        signal.signal(signal.SIGTERM, previous_handler)
        os.environ.pop("PROMETHEUS_MULTIPROC_DIR", None)
        shutil.rmtree(metrics_dir, ignore_errors=True)
    return EXIT_OK


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m kvr.service",
        description="Serve the prompt optimiser over HTTP (the same as kvr serve).")
    add_arguments(parser)
    return run(parser.parse_args(argv))
