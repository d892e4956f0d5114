"""kvr batch: reading its formats, running work items, and the Batch API format end to end.

The parsing and the work items are tested in-process with a fake engine; the
Batch API file goes through the installed command with 1 and 4 workers.
"""

import concurrent.futures
import fcntl
import io
import json
import os
import struct
import subprocess
import sys
import termios

import pytest
from helpers import FakeEngine, jsonl, run_kvr

from kvr import engine as engines
from kvr import work
from kvr.batch_io import BatchReader, detect_format
from kvr.executors import in_input_order
from kvr.work import Item, Outcome, PromptWork, RequestWork, Settings

REQUEST = {"custom_id": "a", "method": "POST", "url": "/v1/chat/completions",
           "body": {"model": "gpt-4o-mini", "messages": [{"role": "user", "content": "merhaba"}]}}


def line(obj):
    return json.dumps(obj, ensure_ascii=False)


# --------------------------------------------------------------------------
# Reading (in-process)


@pytest.mark.parametrize("name, first_line, expected", [
    ("prompts.jsonl", "düz metin", "jsonl"),
    ("PROMPTS.NDJSON", "düz metin", "jsonl"),
    ("prompts.txt", '{"text": "merhaba"}', "text"),
    ("prompts", '{"text": "merhaba"}', "jsonl"),
    ("prompts.data", '  {"id": 1}  ', "jsonl"),
    ("prompts", '["merhaba"]', "text"),
    ("prompts", '"merhaba"', "text"),
    ("prompts", "{merhaba}", "text"),
    ("<stdin>", "Merhaba, nasılsın?", "text"),
    ("requests.jsonl", line(REQUEST), "batch-api"),
    ("<stdin>", line(REQUEST), "batch-api"),
    ("requests.txt", line(REQUEST), "text"),
    ("requests.jsonl", '{"custom_id": "a", "body": "merhaba"}', "jsonl"),
    ("requests.jsonl", '{"body": {"messages": []}}', "jsonl"),
])
def test_detect_format(name, first_line, expected):
    assert detect_format(name, first_line) == expected


def read(data, name, fmt="auto", settings=Settings()):
    return list(BatchReader(io.BytesIO(data), name, fmt, settings).items())


@pytest.mark.parametrize("name, fmt, data, expected", [
    # plain text: line endings, a byte-order mark and blank lines
    ("p.txt", "auto", b"\xef\xbb\xbfbir\r\n\n  \t\niki \n\xc3\xbc\xc3\xa7",
     [(1, "bir", None), (4, "iki ", None), (5, "üç", None)]),
    ("p.txt", "auto", b"bir\n\xffbozuk\niki\n\xe2\x82",
     [(1, "bir", None), (2, None, "UTF-8"), (3, "iki", None), (4, None, "UTF-8")]),
    # JSON Lines, detected from the content
    ("p", "auto",
     b'\n{"text": "bir", "id": 7}\n{"id": 2}\n[1]\n{"text": 5}\n{bozuk\n{"text": "iki"}\n',
     [(2, "bir", None), (3, None, '"text"'), (4, None, "array"), (5, None, "string"),
      (6, None, "JSON"), (7, "iki", None)]),
    # an undecodable first line does not decide the format
    ("p", "auto", b'\xff\n{"text": "bir"}\n', [(1, None, "UTF-8"), (2, "bir", None)]),
    # --format wins over the name and the content
    ("p.jsonl", "text", b'{"text": "bir"}\n', [(1, '{"text": "bir"}', None)]),
    ("p.txt", "jsonl", b"bir\n", [(1, None, "JSON")]),
    ("p.jsonl", "jsonl", line(REQUEST).encode(), [(1, None, '"text"')]),
])
def test_read_prompts(name, fmt, data, expected):
    items = read(data, name, fmt)
    assert [item.lineno for item in items] == [lineno for lineno, _, _ in expected]
    for item, (_, text, error) in zip(items, expected):
        if error is None:
            assert item.error is None
            assert item.work == PromptWork(text, "mid", None)
        else:
            assert item.work is None and error in item.error


def test_a_prompt_line_keeps_its_fields_for_the_output():
    text_item, = read(b"\nbir\n", "p.txt", settings=Settings(mode="max", model="gpt-4"))
    assert (text_item.source, text_item.work) == ({"line": 2, "text": "bir"}, PromptWork("bir", "max", "gpt-4"))
    json_item, = read(b'{"id": 1, "text": "bir", "x": [1]}\n', "p.jsonl")
    assert json_item.source == {"id": 1, "text": "bir", "x": [1]}


def request_with(**body):
    return dict(REQUEST, body=dict(REQUEST["body"], **body))


@pytest.mark.parametrize("obj, settings, expected", [
    (REQUEST, Settings(), RequestWork(REQUEST["body"]["messages"], "mid", "gpt-4o-mini", ("system", "user"))),
    (REQUEST, Settings(mode="max", model="gpt-4", roles=("user",)),
     RequestWork(REQUEST["body"]["messages"], "max", "gpt-4", ("user",))),
    (request_with(model=None), Settings(), RequestWork(REQUEST["body"]["messages"], "mid", None, ("system", "user"))),
    ({key: value for key, value in REQUEST.items() if key != "custom_id"}, Settings(), 'no "custom_id"'),
    ({"custom_id": "a"}, Settings(), 'no "body"'),
    (dict(REQUEST, body=[1]), Settings(), '"body" is an array'),
    (dict(REQUEST, url="/v1/embeddings", body={"model": "text-embedding-3-small", "input": "metin"}),
     Settings(), "only chat requests"),
    (request_with(model=4), Settings(), '"body.model" is a number'),
    (request_with(messages=[{"role": "user", "content": "x"}, {"role": "user", "content": 5}]),
     Settings(), "body.messages[1].content"),
    (request_with(messages="merhaba"), Settings(), "body.messages must be a list"),
    (["istek"], Settings(), "an array, not a Batch API request"),
])
def test_read_batch_api_requests(obj, settings, expected):
    # The first line decides the format; the line under test comes second.
    item = read(f"{line(REQUEST)}\n{line(obj)}\n".encode(), "requests.jsonl", settings=settings)[1]
    if isinstance(expected, str):
        assert item.work is None and expected in item.error
    else:
        assert item.error is None
        assert (item.work, item.source) == (expected, obj)


def test_a_line_that_is_not_json_in_a_batch_api_file():
    item = read(f"{line(REQUEST)}\n{{bozuk\n".encode(), "requests.jsonl")[1]
    assert "not valid JSON" in item.error


# --------------------------------------------------------------------------
# Running (in-process)


def test_results_come_in_input_order_with_a_bounded_window():
    items = [Item(1, work="a"), Item(2, error="bad"), Item(3, work="b"),
             Item(4, work="c"), Item(5, error="bad"), Item(6, work="d"), Item(7, work="e")]
    futures = []

    def submit(work_item):
        future = concurrent.futures.Future()
        future.work = work_item
        futures.append(future)
        return future

    window, seen, written, most_ahead = 2, [], 0, 0
    for item, future in in_input_order(items, submit, window):
        if future is not None:
            most_ahead = max(most_ahead, len(futures) - written)
            # a later item finishes before the one whose turn it is
            for pending in (futures[-1], future):
                if not pending.done():
                    pending.set_result(pending.work)
            assert future.result() == item.work
            written += 1
        seen.append(item.lineno)
    assert seen == [item.lineno for item in items]
    assert len(futures) == 5
    assert 1 < most_ahead <= window + 1


@pytest.fixture
def fake_worker(monkeypatch):
    """This process as a fresh worker whose engine is the fake one."""
    monkeypatch.setattr(FakeEngine, "built", 0)
    monkeypatch.setattr(engines, "load_engine_class", lambda: FakeEngine)
    monkeypatch.setattr(engines, "_shared", None)
    monkeypatch.setattr(work, "_start_error", None)
    monkeypatch.setattr("signal.signal", lambda *args: None)


def test_worker_builds_one_engine_and_keeps_going_after_a_failing_item(fake_worker):
    work.start_worker()
    messages = [{"role": "user", "content": "bir iki"}, {"role": "assistant", "content": "tamam"}]
    outcomes = [work.run_work(item) for item in (
        PromptWork("bir", "max", None), PromptWork("boom", "max", None), PromptWork("iki", "min", "gpt-5"),
        RequestWork(messages, "mid", "gpt-4", ("user",)))]
    assert FakeEngine.built == 1
    assert outcomes[0] == Outcome(output={"optimized_text": "max:BIR", "status": "processed",
                                          "metrics": {"raw_tokens": 2, "optimized_tokens": 1}},
                                  model="gpt-4o", model_note=None)
    assert outcomes[1].output is None and "NotImplementedError: stage not ready" in outcomes[1].error
    assert (outcomes[2].output["optimized_text"], outcomes[2].model) == ("min:IKI", "gpt-5")
    assert "unknown model 'gpt-5'" in outcomes[2].model_note and "cl100k_base" in outcomes[2].model_note
    request = outcomes[3]
    assert (request.error, request.model, request.model_note) == (None, "gpt-4", None)
    assert request.output["messages"] == [{"role": "user", "content": "mid:BIR IKI"}, messages[1]]
    assert request.output["texts"] == [{"message": 0, "part": None, "role": "user", "status": "processed",
                                        "metrics": {"raw_tokens": 3, "optimized_tokens": 1}}]
    assert request.output["totals"]["saved_tokens"] == 2


def test_worker_whose_engine_cannot_start_says_why(fake_worker, monkeypatch):
    def broken():
        raise RuntimeError("no analyser")

    monkeypatch.setattr(engines, "load_engine_class", lambda: broken)
    work.start_worker()
    with pytest.raises(engines.EngineError, match="no analyser"):
        work.run_work(PromptWork("bir", "mid", None))


# --------------------------------------------------------------------------
# A Batch API file through the command, with the real engine

PROMPTS = [
    "Merhaba, acaba Ahmet'in gönderdiği raporu kısaca özetleyebilir misin?",
    "Lütfen bu e-postayı resmi bir dille yeniden yaz.",
    "Bu kodu açıklar mısın? Şimdiden çok teşekkür ederim.",
    "Türkiye'nin en uzun nehri hangisidir?",
    "Rica etsem şu cümleyi İngilizceye çevirir misiniz: 'Toplantı yarın saat 10'da.'",
    "Hello, how are you doing today my friend?",
    "",
    "Bana 2024 yılı satış rakamlarını tablo halinde verebilir misin? Lütfen %4'lük iade oranını da ekle.",
]
SYSTEMS = ["Sen yardımcı bir asistansın. Lütfen cevaplarını kısa tut.", "Yalnızca geçerli JSON ile cevap ver."]
# None: the request names no model, so the engine's default counts.
MODELS = ["gpt-4o-mini", "gpt-4o", "gpt-4", "gpt-4o-2024-08-06", None]
IMAGE = {"type": "image_url", "image_url": {"url": "https://example.com/grafik.png", "detail": "high"}}
TOOL_CALL = {"id": "call_7", "type": "function", "function": {"name": "kur", "arguments": "{\"para\": \"TL\"}"}}
BAD_LINES = {  # after which request, the bad line
    10: '{"custom_id": "kötü-1", "body": {"messages": [{"content": "rolü yok"}]}}',
    50: "{bozuk json",
    120: line({"custom_id": "gömme", "method": "POST", "url": "/v1/embeddings",
               "body": {"model": "text-embedding-3-small", "input": "metin"}}),
    199: '{"body": {"messages": []}}',
}
REQUESTS = 200


def batch_request(index):
    prompt, system = PROMPTS[index % len(PROMPTS)], SYSTEMS[index % len(SYSTEMS)]
    shape = index % 4
    if shape == 0:
        messages = [{"role": "system", "content": system}, {"role": "user", "content": prompt}]
    elif shape == 1:
        messages = [{"role": "user", "content": [{"type": "text", "text": prompt}, IMAGE,
                                                 {"type": "text", "text": system}]}]
    elif shape == 2:
        messages = [{"role": "system", "content": system}, {"role": "user", "content": "Dolar kaç TL?"},
                    {"role": "assistant", "content": None, "tool_calls": [TOOL_CALL]},
                    {"role": "tool", "tool_call_id": "call_7", "content": "Lütfen bekleyin: 32,5"},
                    {"role": "user", "content": prompt}]
    else:
        messages = [{"role": "user", "name": "müşteri", "content": prompt},
                    {"role": "assistant", "content": "Tabii, lütfen metni gönderin."}]
    body = {"model": MODELS[index % len(MODELS)], "messages": messages,
            "temperature": 0.2 + (index % 5) / 10, "max_tokens": 256, "seed": 2 ** 53 + index,
            "response_format": {"type": "json_object"} if index % 2 else None,
            "metadata": {"parti": f"ü-{index}", "öncelik": [1, 2.5, True, None]}, "stop": ["\n\n"]}
    if body["model"] is None:
        del body["model"]
    return {"custom_id": f"istek-{index:03}", "method": "POST", "url": "/v1/chat/completions", "body": body}


@pytest.fixture(scope="module")
def batch_file(tmp_path_factory):
    """The Batch API file, its requests, and the line number of each bad line."""
    folder = tmp_path_factory.mktemp("batch_api")
    lines, bad_at = [], {}
    for index in range(REQUESTS):
        lines.append(line(batch_request(index)))
        if index in BAD_LINES:
            lines.append(BAD_LINES[index])
            bad_at[len(lines)] = BAD_LINES[index]
        if index == 30:
            lines.append("   ")
    (folder / "requests.jsonl").write_text("\n".join(lines) + "\n", encoding="utf-8")
    return folder, [batch_request(index) for index in range(REQUESTS)], bad_at


@pytest.fixture(scope="module")
def batch_api_runs(batch_file):
    folder, _, _ = batch_file
    runs = {}
    for workers in (1, 4):
        result = run_kvr(["batch", "requests.jsonl", "-o", f"out{workers}.jsonl", "--report", f"report{workers}.jsonl",
                          "--workers", str(workers)], cwd=folder)
        runs[workers] = result._replace(out=(folder / f"out{workers}.jsonl").read_bytes())
    return runs


@pytest.fixture(scope="module")
def expected_reports(engine):
    """The engine's report of a text for a model, each asked once."""
    cache = {}

    def report(text, model):
        if (text, model) not in cache:
            cache[text, model] = engine.optimize_prompt(text, "mid", model)
        return cache[text, model]
    return report


def texts_of(request):
    """(role, text) of every text of a request's messages, in order."""
    for message in request["body"]["messages"]:
        content = message.get("content")
        if isinstance(content, str):
            yield message["role"], content
        elif isinstance(content, list):
            yield from ((message["role"], part["text"]) for part in content if part.get("type") == "text")


def with_texts(request, texts):
    """The request with its texts replaced, in order, by `texts`."""
    request = json.loads(json.dumps(request))
    texts = iter(texts)
    for message in request["body"]["messages"]:
        if isinstance(message.get("content"), str):
            message["content"] = next(texts)
        elif isinstance(message.get("content"), list):
            for part in message["content"]:
                if part.get("type") == "text":
                    part["text"] = next(texts)
    return request


def test_batch_api_output_is_the_same_with_1_and_4_workers(batch_api_runs):
    assert batch_api_runs[1].code == batch_api_runs[4].code == 1
    assert batch_api_runs[1].out == batch_api_runs[4].out


def test_batch_api_output_changes_only_the_texts_of_system_and_user_messages(
        batch_file, batch_api_runs, expected_reports):
    _, requests, _ = batch_file
    written = jsonl(batch_api_runs[1].out.decode("utf-8"))
    assert [request["custom_id"] for request in written] == [request["custom_id"] for request in requests]
    for original, optimised in zip(requests, written):
        model = original["body"].get("model")
        expected = [expected_reports(text, model)["optimized_text"] if role in ("system", "user") else text
                    for role, text in texts_of(original)]
        # Every field, the texts of other roles included, equal as JSON; the texts as the engine makes them.
        assert optimised == with_texts(original, expected)


def test_batch_api_bad_lines_are_reported_and_skipped(batch_file, batch_api_runs):
    _, _, bad_at = batch_file
    for result in batch_api_runs.values():
        reported = [text for text in result.err.splitlines() if ", line " in text]
        assert [int(text.split(", line ")[1].split(":")[0]) for text in reported] == sorted(bad_at)
        assert all(text.startswith("kvr: requests.jsonl, line ") and text.endswith("; line skipped")
                   for text in reported)
        for text, fragment in zip(reported, ['"role"', "not valid JSON", "only chat requests", '"custom_id"']):
            assert fragment in text


def test_batch_api_report_and_summary_count_tokens_per_model(batch_file, batch_api_runs, expected_reports):
    folder, requests, bad_at = batch_file
    report = jsonl((folder / "report1.jsonl").read_text(encoding="utf-8"))
    assert [entry["line"] for entry in report if "error" in entry] == sorted(bad_at)
    entries = [entry for entry in report if "error" not in entry]
    assert [entry["custom_id"] for entry in entries] == [request["custom_id"] for request in requests]
    per_model = {}
    for entry, request in zip(entries, requests):
        model = request["body"].get("model")
        assert entry["model"] == (model or "gpt-4o")
        touched = [expected_reports(text, model) for role, text in texts_of(request) if role in ("system", "user")]
        assert [text["status"] for text in entry["texts"]] == [each["status"] for each in touched]
        raw = sum(each["metrics"].get("raw_tokens", 0) for each in touched)
        optimized = sum(each["metrics"].get("optimized_tokens", 0) for each in touched)
        assert (entry["totals"]["raw_tokens"], entry["totals"]["optimized_tokens"]) == (raw, optimized)
        before, after = per_model.get(entry["model"], (0, 0))
        per_model[entry["model"]] = (before + raw, after + optimized)
    for result in batch_api_runs.values():
        err = result.err.splitlines()
        assert sum("unknown model 'gpt-4o-2024-08-06'" in text for text in err) == 1
        assert any(text.startswith(f"kvr: {REQUESTS} requests in ") and "4 bad lines skipped" in text
                   for text in err)
        for model, (raw, optimized) in per_model.items():
            shown = f"kvr: {model}: tokens {raw} \u2192 {optimized}, saved {raw - optimized} ("
            assert any(text.startswith(shown) for text in err), shown
        raw, optimized = map(sum, zip(*per_model.values()))
        assert err[-1].startswith(f"kvr: all models: tokens {raw} \u2192 {optimized}, saved {raw - optimized} (")


# --------------------------------------------------------------------------
# On a terminal


def run_on_a_terminal(args, cwd):
    """Run the command with standard error on a pseudo-terminal; returns what it showed there."""
    controller, terminal = os.openpty()
    # A new pseudo-terminal is 0 columns wide, in which the bar shows nothing.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    env = dict(os.environ)
    with subprocess.Popen([sys.executable, "-m", "kvr"] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=terminal) as proc:
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the command closed the terminal
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
    return proc.returncode, shown.decode("utf-8", "replace")


def test_a_batch_on_a_terminal_says_it_is_starting_before_it_shows_a_bar(tmp_path):
    (tmp_path / "prompts.txt").write_text("\n".join(PROMPTS[:4]) + "\n", encoding="utf-8")
    code, shown = run_on_a_terminal(["batch", "prompts.txt", "-o", "out.jsonl", "--workers", "2"], tmp_path)
    assert code == 0, shown
    assert "starting 2 engines\u2026" in shown
    assert "Traceback" not in shown
    assert shown.index("starting 2 engines\u2026") < shown.index("%|") < shown.index("kvr: 4 prompts in ")
