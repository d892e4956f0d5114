"""One log line and one metrics entry per HTTP request.

A plain ASGI wrapper around the whole app, so it sees the status and sizes
actually sent, error responses included. The line never holds the body: the
prompt texts are logged (at debug level) by the endpoints alone.
"""

import logging
import time

log = logging.getLogger("kvr.service.access")


class AccessLog:
    def __init__(self, app, metrics, known_paths):
        self._app = app
        self._metrics = metrics
        self._known_paths = frozenset(known_paths)

    async def __call__(self, scope, receive, send):
        if scope["type"] != "http":
            await self._app(scope, receive, send)
            return
        started = time.perf_counter()
        sizes = {"in": 0, "out": 0}
        status = {"code": 500}

        async def counting_receive():
            message = await receive()
            if message["type"] == "http.request":
                sizes["in"] += len(message.get("body", b""))
            return message

        async def counting_send(message):
            if message["type"] == "http.response.start":
                status["code"] = message["status"]
            elif message["type"] == "http.response.body":
                sizes["out"] += len(message.get("body", b""))
            await send(message)

        try:
            await self._app(scope, counting_receive, counting_send)
        finally:
            seconds = time.perf_counter() - started
            path = scope["path"]
            # Unknown paths share one label, so that probes cannot grow the metrics.
            label = path if path in self._known_paths else "other"
            self._metrics.record_request(scope["method"], label, status["code"], seconds)
            log.info("%s %s %d %.1f ms, %d B in, %d B out", scope["method"], path,
                     status["code"], seconds * 1000, sizes["in"], sizes["out"])
