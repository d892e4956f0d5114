"""The HTTP endpoints, on Starlette.

One engine per worker process, built in a background thread once the worker
listens: until it is ready /healthz and the optimise endpoints answer 503.
Engine calls run in a small thread pool, never on the event loop, so the
worker keeps answering /healthz and /metrics while prompts are optimised.
"""

import asyncio
import concurrent.futures
import contextlib
import json
import logging
import os
import threading
import time

from starlette.applications import Starlette
from starlette.exceptions import HTTPException
from starlette.responses import JSONResponse, Response
from starlette.routing import Route

from kvr.service import payloads
from kvr.service.access_log import AccessLog
from kvr.service.errors import ServiceError
from kvr.service.metrics import CONTENT_TYPE, ServiceMetrics
from kvr.service.settings import Settings

log = logging.getLogger("kvr.service")

PATHS = ("/healthz", "/metrics", "/v1/optimize", "/v1/optimize/batch")


class JSON(JSONResponse):
    """UTF-8 JSON; text with lone surrogates (valid in JSON input) comes back escaped."""

    def render(self, content):
        try:
            return json.dumps(content, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        except UnicodeEncodeError:
            return json.dumps(content, ensure_ascii=True, separators=(",", ":")).encode("ascii")


def _build_default_engine():
    from kvr.core import KavroRudizEvaro

    return KavroRudizEvaro()


class EngineHolder:
    """The worker's engine: "starting", then "ready" or "failed"."""

    def __init__(self, factory, on_ready):
        self._factory = factory
        self._on_ready = on_ready
        self.engine = None
        self.state = "starting"
        self.error = None

    def start_building(self):
        # A daemon thread: a worker told to stop while building need not wait for it.
        threading.Thread(target=self._build, name="kvr-engine-build", daemon=True).start()

    def _build(self):
        started = time.perf_counter()
        try:
            engine = self._factory()
        except Exception as error:  # noqa: BLE001 - reported by /healthz and the log
            self.error = f"{type(error).__name__}: {error}"
            self.state = "failed"
            log.error("the engine could not be built: %s", self.error)
            return
        self.engine = engine
        self.state = "ready"
        self._on_ready()
        log.info("engine ready in %.1f s", time.perf_counter() - started)

    def ready_engine(self):
        if self.state == "ready":
            return self.engine
        if self.state == "failed":
            raise ServiceError(503, f"the engine could not be built: {self.error}")
        raise ServiceError(503, "the engine is still starting; try again in a few seconds",
                           headers={"Retry-After": "2"})


class Service:
    """The endpoints, with what they share: settings, engine, thread pool, metrics."""

    def __init__(self, settings, engine_factory):
        self.settings = settings
        self.metrics = ServiceMetrics()
        self.engine = EngineHolder(engine_factory, self.metrics.engine_ready)
        self.pool = None

    @contextlib.asynccontextmanager
    async def lifespan(self, app):
        self.pool = concurrent.futures.ThreadPoolExecutor(
            max_workers=self.settings.threads, thread_name_prefix="kvr-engine")
        self.engine.start_building()
        try:
            yield
        finally:
            self.metrics.worker_stopped()
            self.pool.shutdown(wait=False, cancel_futures=True)

    async def _in_pool(self, function, *args):
        return await asyncio.get_running_loop().run_in_executor(self.pool, function, *args)

    def _optimize_texts(self, engine, texts, mode, model):
        """Runs in the pool: one engine call per text, each measured."""
        reports = []
        for text in texts:
            started = time.perf_counter()
            try:
                report = engine.optimize_prompt(text, mode, model)
            except Exception as error:  # noqa: BLE001 - answered as 500, the worker goes on
                log.exception("the engine failed on a prompt")
                raise ServiceError(500, f"the engine failed: {type(error).__name__}: {error}")
            self.metrics.record_report(mode, report, time.perf_counter() - started)
            reports.append(report)
        return reports

    async def healthz(self, request):
        holder = self.engine
        body = {"status": holder.state, "pid": os.getpid()}
        if holder.error:
            body["error"] = holder.error
        return JSON(body, status_code=200 if holder.state == "ready" else 503)

    async def metrics_page(self, request):
        return Response(self.metrics.exposition(), media_type=CONTENT_TYPE)

    async def optimize(self, request):
        engine = self.engine.ready_engine()
        body = await payloads.read_body(request, self.settings.max_body)
        job = payloads.parse_optimize(body, self.settings.mode)
        if isinstance(job, payloads.MessagesJob):
            return JSON(await self._optimize_messages(engine, job))
        if log.isEnabledFor(logging.DEBUG):
            log.debug("text (mode %s): %r", job.mode, job.text)
        reports = await self._in_pool(self._optimize_texts, engine, [job.text], job.mode,
                                      job.model)
        return JSON(reports[0])

    async def optimize_batch(self, request):
        engine = self.engine.ready_engine()
        body = await payloads.read_body(request, self.settings.max_body)
        job = payloads.parse_batch(body, self.settings.mode, self.settings.max_batch)
        if log.isEnabledFor(logging.DEBUG):
            for index, text in enumerate(job.texts):
                log.debug("text %d (mode %s): %r", index, job.mode, text)
        reports = await self._in_pool(self._optimize_texts, engine, job.texts, job.mode,
                                      job.model)
        return JSON({"reports": reports})

    async def _optimize_messages(self, engine, job):
        optimize_messages = _messages_function()
        if log.isEnabledFor(logging.DEBUG):
            log.debug("messages (mode %s): %r", job.mode, job.messages)
        options = {"mode": job.mode, "model": job.model, "engine": engine}
        if job.roles is not None:
            options["roles"] = job.roles

        def call():
            try:
                return optimize_messages(job.messages, **options)
            except (TypeError, ValueError) as error:
                raise ServiceError(422, f"bad messages: {error}") from None

        return await self._in_pool(call)


def _messages_function():
    """kvr.optimize_messages, imported when first asked for: 501 while kvr has none."""
    try:
        from kvr.messages import optimize_messages
    except ModuleNotFoundError as error:
        if error.name != "kvr.messages":
            raise
        raise ServiceError(501, 'this version of kvr cannot optimise "messages" yet; '
                                'send each text as "text" instead') from None
    return optimize_messages


async def _service_error(request, error):
    return JSON({"error": error.message}, status_code=error.status, headers=error.headers)


async def _http_error(request, error):
    messages = {404: f"no such path: {request.url.path}",
                405: f"{request.method} is not allowed on {request.url.path}"}
    return JSON({"error": messages.get(error.status_code, error.detail)},
                status_code=error.status_code, headers=error.headers)


async def _unexpected_error(request, error):
    return JSON({"error": "internal error; see the service's log"}, status_code=500)


def create_app(settings=None, engine_factory=_build_default_engine):
    """The ASGI app: Starlette wrapped in the access log."""
    service = Service(settings or Settings(), engine_factory)
    routes = [
        Route("/healthz", service.healthz, methods=["GET"]),
        Route("/metrics", service.metrics_page, methods=["GET"]),
        Route("/v1/optimize", service.optimize, methods=["POST"]),
        Route("/v1/optimize/batch", service.optimize_batch, methods=["POST"]),
    ]
    app = Starlette(routes=routes, lifespan=service.lifespan, exception_handlers={
        ServiceError: _service_error,
        HTTPException: _http_error,
        Exception: _unexpected_error,
    })
    return AccessLog(app, service.metrics, PATHS)


def create_app_from_environment():
    """What each worker of ``kvr serve`` runs: settings from the environment run() set."""
    return create_app(Settings.from_environment(os.environ))
