"""kvr serve, started for real on a free port of 127.0.0.1 and spoken to over HTTP."""

import contextlib
import json
import os
import pathlib
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

pytest.importorskip("starlette")
uvicorn = pytest.importorskip("uvicorn")
from prometheus_client.parser import text_string_to_metric_families  # noqa: E402

from kvr.service.app import create_app  # noqa: E402
from kvr.service.settings import Settings  # noqa: E402

HOST = "127.0.0.1"
READY_LIMIT_S = 300  # engines take seconds to build; a service never ready fails the test
MAX_BODY = 65536
MAX_BATCH = 4
POLITE = "Merhaba, acaba bu metni kısaca özetleyebilir misin? Şimdiden çok teşekkür ederim."


# --------------------------------------------------------------------------
# HTTP helpers


def free_port():
    with socket.socket() as probe:
        probe.bind((HOST, 0))
        return probe.getsockname()[1]


def call(port, method, path, body=None, headers=None):
    """(status, headers, parsed JSON or text) of one request on a fresh connection."""
    import http.client

    if isinstance(body, (dict, list)):
        body = json.dumps(body).encode("utf-8")
    connection = http.client.HTTPConnection(HOST, port, timeout=60)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        data = response.read()
        kind = response.getheader("content-type", "")
        payload = json.loads(data) if kind.startswith("application/json") else data.decode()
        return response.status, dict(response.getheaders()), payload
    finally:
        connection.close()


def until(condition, what, limit=READY_LIMIT_S, on_fail=lambda: ""):
    """Poll `condition` until it holds; fail, saying `what`, after `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"{what} did not happen within {limit} s{on_fail()}")
        time.sleep(0.1)


def metric_samples(port):
    """{(name, sorted labels): value} of every sample on /metrics."""
    status, headers, text = call(port, "GET", "/metrics")
    assert status == 200
    assert headers["content-type"].startswith("text/plain")
    return {(sample.name, tuple(sorted(sample.labels.items()))): sample.value
            for family in text_string_to_metric_families(text) for sample in family.samples}


def total(samples, name, **labels):
    """The sum of the samples called `name` whose labels include `labels`."""
    return sum(value for (sample, sample_labels), value in samples.items()
               if sample == name and set(labels.items()) <= set(sample_labels))


def engines_ready(port):
    try:
        return total(metric_samples(port), "kvr_engines_ready")
    except OSError:
        return 0


def without_duration(report):
    report = json.loads(json.dumps(report))
    report.get("metrics", {}).pop("duration_ms", None)
    return report


# --------------------------------------------------------------------------
# The service as a process


class RunningService:
    def __init__(self, process, port, log_path, tmpdir):
        self.process = process
        self.port = port
        self.log_path = log_path
        self.tmpdir = tmpdir

    def log_lines(self):
        return self.log_path.read_text(encoding="utf-8", errors="replace").splitlines()

    def log_tail(self):
        return "\n--- service log ---\n" + "\n".join(self.log_lines()[-30:])

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)


@contextlib.contextmanager
def service_process(tmp_path, *options, workers=1):
    """`python -m kvr.service` on a free port, with this run's offline data, until ready."""
    port = free_port()
    log_path = tmp_path / "service.log"
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    # TIKTOKEN_CACHE_DIR and NLTK_DATA come along from the test process;
    # TMPDIR shows where the service puts its metrics directory.
    environment = dict(os.environ, TMPDIR=str(tmpdir))
    with open(log_path, "wb") as log:
        process = subprocess.Popen(
            [sys.executable, "-m", "kvr.service", "--port", str(port), "--workers", str(workers),
             *options], stdout=log, stderr=subprocess.STDOUT, env=environment, cwd=tmp_path)
    service = RunningService(process, port, log_path, tmpdir)
    try:
        until(lambda: process.poll() is not None or engines_ready(port) == workers,
              f"{workers} engine(s) ready", on_fail=service.log_tail)
        assert process.poll() is None, "the service stopped" + service.log_tail()
        yield service
    finally:
        service.stop()


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    """Two workers, default host; mode max for requests that name none; small limits."""
    with service_process(tmp_path_factory.mktemp("service"), "--mode", "max",
                         "--max-body", str(MAX_BODY), "--max-batch", str(MAX_BATCH),
                         workers=2) as running:
        yield running


# --------------------------------------------------------------------------
# Reports


@pytest.mark.parametrize("request_body, library_call", [
    ({"text": POLITE, "mode": "mid"}, (POLITE, "mid", None)),
    ({"text": POLITE, "mode": "min", "model": "gpt-4"}, (POLITE, "min", "gpt-4")),
    ({"text": POLITE}, (POLITE, "max", None)),  # the service's --mode
    ({"text": POLITE, "mode": None, "model": None}, (POLITE, "max", None)),
    ({"text": "Could you summarise this report for me, please?"},
     ("Could you summarise this report for me, please?", "max", None)),
    ({"text": "   "}, ("   ", "max", None)),
    ({"text": "Bu \ud800 metni özetler misin?", "mode": "mid"},
     ("Bu \ud800 metni özetler misin?", "mid", None)),
], ids=["mid", "min-gpt-4", "default-mode", "nulls", "foreign", "blank", "lone-surrogate"])
def test_report_equals_the_library(service, engine, request_body, library_call):
    status, _, report = call(service.port, "POST", "/v1/optimize", request_body)
    assert status == 200, report
    assert without_duration(report) == without_duration(engine.optimize_prompt(*library_call))


@pytest.mark.parametrize("texts", [
    [POLITE, "Bu metni özetle.", "   ", "Please translate this into German."],
    [],
], ids=["four", "empty"])
def test_batch_reports_equal_the_library_in_order(service, engine, texts):
    status, _, body = call(service.port, "POST", "/v1/optimize/batch",
                           {"texts": texts, "mode": "min"})
    assert status == 200, body
    assert [without_duration(report) for report in body["reports"]] == \
        [without_duration(engine.optimize_prompt(text, "min")) for text in texts]


# --------------------------------------------------------------------------
# Bad input


BAD_REQUESTS = [
    # (method, path, body, status, words the error must hold)
    ("POST", "/v1/optimize", b'{"text": "Merhaba', 400, "malformed JSON"),
    ("POST", "/v1/optimize", b'{"text": "\xff\xfe"}', 400, "UTF-8"),
    ("POST", "/v1/optimize", b"", 400, "empty"),
    ("POST", "/v1/optimize", [POLITE], 422, "JSON object"),
    ("POST", "/v1/optimize", {"text": 42}, 422, '"text" must be a string'),
    ("POST", "/v1/optimize", {"text": ["a"]}, 422, '"text" must be a string'),
    ("POST", "/v1/optimize", {"text": POLITE, "mode": 2}, 422, '"mode" must be a string'),
    ("POST", "/v1/optimize", {"text": POLITE, "mode": "extreme"}, 422, "min, mid, max"),
    ("POST", "/v1/optimize", {"text": POLITE, "mode": "MID"}, 422, "min, mid, max"),
    ("POST", "/v1/optimize", {"text": POLITE, "model": 4}, 422, '"model" must be a string'),
    ("POST", "/v1/optimize", {"text": POLITE, "mdoe": "max"}, 422, 'unknown field "mdoe"'),
    ("POST", "/v1/optimize", {"mode": "max"}, 422, 'either "text"'),
    ("POST", "/v1/optimize", {"text": POLITE, "messages": []}, 422, 'either "text"'),
    ("POST", "/v1/optimize", {"messages": "Merhaba"}, 422, '"messages" must be an array'),
    ("POST", "/v1/optimize", {"messages": ["Merhaba"]}, 422, "must be an object"),
    ("POST", "/v1/optimize/batch", {"texts": POLITE}, 422, '"texts" must be an array'),
    ("POST", "/v1/optimize/batch", {"texts": [POLITE, None]}, 422, '"texts"[1]'),
    ("POST", "/v1/optimize/batch", {"text": POLITE}, 422, 'no "texts"'),
    ("POST", "/v1/optimize/batch", {"texts": [POLITE], "mode": "turbo"}, 422, "min, mid, max"),
    ("POST", "/v1/optimize/batch", {"texts": ["a"] * (MAX_BATCH + 1)}, 413,
     f"limit is {MAX_BATCH}"),
    ("POST", "/v1/optimize", {"text": "a" * MAX_BODY}, 413, f"limit is {MAX_BODY}"),
    ("GET", "/v1/prompts", None, 404, "no such path"),
    ("GET", "/v1/optimize", None, 405, "GET is not allowed"),
    ("DELETE", "/v1/optimize/batch", None, 405, "DELETE is not allowed"),
    ("POST", "/healthz", None, 405, "POST is not allowed"),
]


@pytest.mark.parametrize("method, path, body, status, words", BAD_REQUESTS,
                         ids=[f"{case[3]}-{index}" for index, case in enumerate(BAD_REQUESTS)])
def test_bad_input_gets_a_json_error_and_the_service_goes_on(service, method, path, body,
                                                             status, words):
    answered, _, payload = call(service.port, method, path, body)
    assert answered == status, payload
    assert words in payload["error"]
    assert set(payload) == {"error"}
    assert call(service.port, "POST", "/v1/optimize", {"text": "Bu metni özetle."})[0] == 200


def _refusal_lines(service):
    return [line for line in service.log_lines() if "POST /v1/optimize 413" in line]


def test_a_body_over_the_limit_is_refused_without_reading_it_all(service):
    import http.client

    # Declared too large: refused from the header alone, with no body sent at all
    # (a service waiting for the body would never answer this request).
    connection = http.client.HTTPConnection(HOST, service.port, timeout=60)
    connection.putrequest("POST", "/v1/optimize")
    connection.putheader("Content-Length", str(100 * MAX_BODY))
    connection.endheaders()
    response = connection.getresponse()
    assert response.status == 413
    assert "limit" in json.loads(response.read())["error"]
    connection.close()

    # Chunked, so of no declared length: read only until it passes the limit.
    chunks = [b"x" * 8192] * (128 * MAX_BODY // 8192)
    refusals = len(_refusal_lines(service))
    status, _, payload = call(service.port, "POST", "/v1/optimize", iter(chunks))
    assert status == 413 and "limit" in payload["error"]
    until(lambda: len(_refusal_lines(service)) > refusals, "the log line of the refusal",
          limit=30)
    bytes_read = int(re.search(r"(\d+) B in", _refusal_lines(service)[-1]).group(1))
    assert MAX_BODY < bytes_read < len(chunks) * 8192 // 4
    assert call(service.port, "GET", "/healthz")[0] == 200


def test_messages_come_back_as_the_library_shrinks_them(service, engine):
    from kvr import optimize_messages

    messages = [{"role": "system", "content": "Lütfen kısa cevap ver."},
                {"role": "user", "content": [{"type": "text", "text": POLITE},
                                             {"type": "image_url", "image_url": {"url": "https://x.org/a.png"}}]},
                {"role": "assistant", "content": "Tamam."}]
    status, _, body = call(service.port, "POST", "/v1/optimize", {"messages": messages, "mode": "mid"})
    assert status == 200, body
    expected = optimize_messages(messages, mode="mid", engine=engine)
    assert body["messages"] == expected["messages"] and body["totals"] == expected["totals"]


# --------------------------------------------------------------------------
# Health, metrics, logs, defaults


def test_healthz_says_ready_with_the_worker(service):
    status, _, body = call(service.port, "GET", "/healthz")
    assert status == 200
    assert body["status"] == "ready"
    assert isinstance(body["pid"], int)


def test_metrics_count_requests_tokens_and_calls_over_all_workers(service):
    before = metric_samples(service.port)
    reports = [call(service.port, "POST", "/v1/optimize", {"text": text})[2]
               for text in (POLITE, "Could you summarise this, please?")]
    assert call(service.port, "POST", "/v1/optimize", {"text": 1})[0] == 422
    status, _, batch = call(service.port, "POST", "/v1/optimize/batch",
                            {"texts": ["Bu metni özetle.", "Kodu açıklar mısın?"], "mode": "min"})
    assert status == 200
    reports += batch["reports"]
    after = metric_samples(service.port)

    def grew(name, **labels):
        return total(after, name, **labels) - total(before, name, **labels)

    assert grew("kvr_http_requests_total", path="/v1/optimize", code="200") == 2
    assert grew("kvr_http_requests_total", path="/v1/optimize", code="422") == 1
    assert grew("kvr_http_requests_total", path="/v1/optimize/batch", code="200") == 1
    assert grew("kvr_prompts_total", mode="max") == 2
    assert grew("kvr_prompts_total", mode="min") == 2
    assert grew("kvr_prompts_total", status="bypass_foreign_language") == 1
    assert grew("kvr_raw_tokens_total") == sum(r["metrics"]["raw_tokens"] for r in reports)
    assert grew("kvr_optimized_tokens_total") == \
        sum(r["metrics"]["optimized_tokens"] for r in reports)
    assert grew("kvr_optimize_seconds_count") == 4
    # A live gauge adds up per process: both workers are in any worker's scrape.
    assert total(after, "kvr_engines_ready") == 2


def test_the_log_has_a_line_per_request_and_no_prompt_text(service):
    secret = "Zebercetli bu cümleyi kısaltır mısın?"
    before = len([line for line in service.log_lines() if "kvr.service.access" in line])
    call(service.port, "POST", "/v1/optimize", {"text": secret})
    call(service.port, "POST", "/v1/optimize/batch", {"texts": [secret, secret]})
    call(service.port, "POST", "/v1/optimize", {"text": secret, "mode": "wrong"})

    def access_lines():
        lines = [line for line in service.log_lines() if "kvr.service.access" in line]
        return lines if len(lines) >= before + 3 else None

    lines = until(access_lines, "three access log lines", limit=30)
    assert len(lines) == before + 3
    assert re.search(r"POST /v1/optimize 200 [\d.]+ ms, \d+ B in, \d+ B out$", lines[-3])
    assert "POST /v1/optimize/batch 200" in lines[-2]
    assert "POST /v1/optimize 422" in lines[-1]
    assert not any("Zebercet" in line for line in service.log_lines())


def test_it_listens_on_the_loopback_address_only_by_default(service):
    # The fixture gave no --host: the listening socket's address, from the kernel's table.
    listening = set()
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            local, state = row.split()[1], row.split()[3]
            address, port = local.split(":")
            if state == "0A" and int(port, 16) == service.port:
                listening.add(socket.inet_ntoa(bytes.fromhex(address)[::-1]))
    assert listening == {"127.0.0.1"}


@pytest.mark.parametrize("workers", [1, 2])
def test_it_stops_on_sigterm_and_removes_its_metrics_directory(tmp_path, workers):
    with service_process(tmp_path, workers=workers) as running:
        directories = list(running.tmpdir.glob("kvr-metrics-*"))
        assert len(directories) == 1 and any(directories[0].iterdir())
        assert running.stop() == 0, running.log_tail()
    assert not directories[0].exists()


# --------------------------------------------------------------------------
# Start-up, on an app run in this process with an engine factory it controls


@contextlib.contextmanager
def app_in_thread(app):
    port = free_port()
    server = uvicorn.Server(uvicorn.Config(app, host=HOST, port=port, log_config=None,
                                           lifespan="on"))
    thread = threading.Thread(target=server.run, daemon=True)
    thread.start()
    try:
        until(lambda: server.started, "the in-process server's start", limit=60)
        yield port
    finally:
        server.should_exit = True
        thread.join(timeout=30)


def test_not_ready_while_the_engine_builds_then_ready(engine, caplog):
    release = threading.Event()

    def slow_engine():
        release.wait()
        return engine

    caplog.set_level("DEBUG", logger="kvr.service")
    with app_in_thread(create_app(Settings(), engine_factory=slow_engine)) as port:
        status, headers, body = call(port, "GET", "/healthz")
        assert (status, body["status"]) == (503, "starting")
        for path, request in (("/v1/optimize", {"text": POLITE}),
                              ("/v1/optimize/batch", {"texts": [POLITE]})):
            status, headers, body = call(port, "POST", path, request)
            assert status == 503 and "starting" in body["error"]
            assert "retry-after" in headers
        assert call(port, "GET", "/metrics")[0] == 200
        assert total(metric_samples(port), "kvr_engines_ready") == 0

        release.set()
        until(lambda: call(port, "GET", "/healthz")[0] == 200, "ready", limit=60)
        status, _, report = call(port, "POST", "/v1/optimize", {"text": POLITE})
        assert status == 200 and report["status"] == "processed"
        assert total(metric_samples(port), "kvr_engines_ready") == 1

    # The text is logged at debug level only, never in the access line.
    assert any(record.levelname == "DEBUG" and POLITE in record.getMessage()
               for record in caplog.records)
    assert not any(POLITE in record.getMessage() for record in caplog.records
                   if record.levelno > 10)


def test_an_engine_that_cannot_be_built_is_reported():
    def broken_engine():
        raise RuntimeError("rules.bin is unreadable")

    with app_in_thread(create_app(Settings(), engine_factory=broken_engine)) as port:
        until(lambda: call(port, "GET", "/healthz")[2]["status"] != "starting", "the failure",
              limit=60)
        status, _, body = call(port, "GET", "/healthz")
        assert (status, body["status"]) == (503, "failed")
        assert "rules.bin is unreadable" in body["error"]
        status, _, body = call(port, "POST", "/v1/optimize", {"text": POLITE})
        assert status == 503 and "rules.bin is unreadable" in body["error"]
