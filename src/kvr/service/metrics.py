"""Prometheus metrics of the service.

With PROMETHEUS_MULTIPROC_DIR set (``kvr serve`` always sets it), every
worker writes its values to files in that directory and a scrape of any
worker adds up all of them, so /metrics covers the whole service whichever
worker answers. Without it (an app built in-process, as in tests) the
metrics live in a registry of their own.
"""

import os

from prometheus_client import (CONTENT_TYPE_LATEST, CollectorRegistry, Counter, Gauge,
                               Histogram, generate_latest, multiprocess)

CONTENT_TYPE = CONTENT_TYPE_LATEST


def _multiprocess_dir():
    return os.environ.get("PROMETHEUS_MULTIPROC_DIR")


class ServiceMetrics:
    def __init__(self):
        # In multiprocess mode the values go to the shared files, and a
        # scrape collects those; registering the metrics anywhere would only
        # report this worker's values a second time.
        self._registry = None if _multiprocess_dir() else CollectorRegistry()
        registry = self._registry
        self.http_requests = Counter(
            "kvr_http_requests", "HTTP requests answered, by method, path and status code",
            ["method", "path", "code"], registry=registry)
        self.http_seconds = Histogram(
            "kvr_http_request_seconds", "Time to answer an HTTP request, by path",
            ["path"], registry=registry)
        self.prompts = Counter(
            "kvr_prompts", "Prompts optimised, by mode and report status",
            ["mode", "status"], registry=registry)
        self.raw_tokens = Counter(
            "kvr_raw_tokens", "Tokens of the prompts as sent, by mode",
            ["mode"], registry=registry)
        self.optimized_tokens = Counter(
            "kvr_optimized_tokens", "Tokens of the optimised prompts, by mode",
            ["mode"], registry=registry)
        self.optimize_seconds = Histogram(
            "kvr_optimize_seconds", "Time of one engine call, by mode",
            ["mode"], registry=registry)
        self.engines_ready = Gauge(
            "kvr_engines_ready", "Worker processes whose engine is built and serving",
            registry=registry, multiprocess_mode="livesum")

    def record_report(self, mode, report, seconds):
        self.prompts.labels(mode, report["status"]).inc()
        metrics = report.get("metrics") or {}
        self.raw_tokens.labels(mode).inc(metrics.get("raw_tokens", 0))
        self.optimized_tokens.labels(mode).inc(metrics.get("optimized_tokens", 0))
        self.optimize_seconds.labels(mode).observe(seconds)

    def record_request(self, method, path, code, seconds):
        self.http_requests.labels(method, path, str(code)).inc()
        self.http_seconds.labels(path).observe(seconds)

    def engine_ready(self):
        self.engines_ready.set(1)

    def worker_stopped(self):
        """Drop this worker from the live gauges (its counters stay in the totals)."""
        if _multiprocess_dir():
            multiprocess.mark_process_dead(os.getpid())
        else:
            self.engines_ready.set(0)

    def exposition(self):
        """The metrics in Prometheus text format."""
        if self._registry is not None:
            return generate_latest(self._registry)
        registry = CollectorRegistry()
        multiprocess.MultiProcessCollector(registry)
        return generate_latest(registry)
