"""The kvr command line.

Most tests drive the installed command in a subprocess, as a user would, with
the working directory in a temporary folder. Every run
that optimises something builds an engine (seconds), so those runs are few and
each is checked for several things; the parsing helpers are tested in-process.
"""

import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest
from helpers import jsonl, run_kvr, without_duration

import kvr
from kvr import cli, display

PROMPT = ("Merhaba, acaba Ahmet'in gönderdiği raporu kısaca özetleyebilir misin? "
          "Lütfen cevabı çok kısa tut ve gereksiz ayrıntı verme.")
SECOND = "Lütfen bu e-postayı resmi bir dille yeniden yaz."
FOREIGN = "Hello, how are you doing today my friend?"

# tiktoken's download addresses and the sha256 it expects of each encoding.
ENCODINGS = {
    "o200k_base": ("https://openaipublic.blob.core.windows.net/encodings/o200k_base.tiktoken",
                   "446a9538cb6c348e3516120d7c08b09f57c36495e2acfffe59a5bf8b0cfb1a2d"),
    "cl100k_base": ("https://openaipublic.blob.core.windows.net/encodings/cl100k_base.tiktoken",
                    "223921b76ee99bde995b7ff738513eef100fb51d18c93597a113bcffe865b2a7"),
}

REPORT_KEYS = ["status", "mode", "raw_text", "optimized_text", "metrics", "trace"]
METRIC_KEYS = ["raw_tokens", "optimized_tokens", "saved_tokens", "savings_percentage", "duration_ms"]
STEP_KEYS = ["sentence_id", "step_0_raw", "step_1_normalized", "step_2_regex",
             "step_3_zeyrek", "step_4_stopwords"]

@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The report of `kvr optimize --json PROMPT`, which other runs are compared with."""
    result = run_kvr(["optimize", "--json", PROMPT], cwd=tmp_path_factory.mktemp("ref"))
    assert result.code == 0, result.err
    return json.loads(result.out)


# --------------------------------------------------------------------------
# Commands that never need the engine


@pytest.mark.parametrize("args, stdin, names", [
    (["optimize", "--mode", "huge", PROMPT], b"", ["--mode", "'huge'"]),
    (["batch", "--mode", "huge", "in.txt"], b"", ["--mode", "'huge'"]),
    (["batch", "missing.txt"], b"", ["missing.txt", "No such file"]),
    (["batch", "."], b"", ["cannot read ."]),
    (["batch", "in.txt", "--workers", "0"], b"", ["--workers"]),
    (["batch", "in.txt", "-o", "in.txt"], b"", ["in.txt", "is the input"]),
    (["batch", "in.txt", "--format", "csv"], b"", ["--format", "'csv'"]),
    (["optimize", "--json", "--trace", PROMPT], b"", ["--trace", "--json"]),
    (["optimize"], b"bozuk \xff metin", ["standard input", "UTF-8"]),
    (["optimize", "--messages", '[{"role": "user"'], b"", ["--messages", "not valid JSON", "column"]),
    (["optimize", "--messages", '[{"role": "user", "content": "x"}, {"content": "y"}]'], b"",
     ["--messages", "messages[1]", '"role"']),
    (["optimize", "--messages"], b'{"model": "gpt-4"}', ["--messages", '"messages"']),
    (["optimize", "--messages", "--trace", "[]"], b"", ["--trace", "--messages"]),
    (["optimize", "--messages", "--roles", "user,tool", "[]"], b"", ["--roles", "tool"]),
    (["batch", "in.txt", "--report", "in.txt"], b"", ["report in.txt", "is the input"]),
    (["batch", "in.txt", "-o", "out.jsonl", "--report", "out.jsonl"], b"", ["report", "is the output"]),
    ([], b"", ["required"]),
])
def test_usage_error_is_one_line_and_exit_2(tmp_path, args, stdin, names):
    (tmp_path / "in.txt").write_text(PROMPT + "\n", encoding="utf-8")
    result = run_kvr(args, cwd=tmp_path, stdin=stdin)
    assert result.code == 2
    assert result.out == ""
    lines = result.err.splitlines()
    assert len(lines) == 1, result.err
    for name in names:
        assert name in lines[0]
    assert (tmp_path / "in.txt").read_text(encoding="utf-8") == PROMPT + "\n"


@pytest.mark.parametrize("args, code, shown", [
    (["--version"], 0, [f"kvr {kvr.__version__}"]),
    (["--help"], 0, ["optimize", "batch", "examples:"]),
    (["optimize", "--help"], 0, ["--mode", "--model", "--json", "--trace", "examples:"]),
    (["batch", "--help"], 0, [".jsonl", "first non-blank line", "--workers", "exit status", "examples:"]),
    (["serve", "--help"], 0, ["--host", "--port", "--workers", "--max-body"]),
    (["optimize", "--mode", "huge", PROMPT], 2, []),
    (["optimize", "--messages", '[{"content": "rolü yok"}]'], 2, []),
    (["batch", "blank.txt"], 0, []),
])
def test_commands_that_need_no_engine_do_not_load_it(tmp_path, args, code, shown):
    (tmp_path / "blank.txt").write_text("\n  \n", encoding="utf-8")
    result = run_kvr(["-X", "importtime", "-m", "kvr"] + args, cwd=tmp_path, command=[sys.executable])
    assert result.code == code
    for text in shown:
        assert text in result.out
    imported = {line.rsplit("|", 1)[-1].strip() for line in result.err.splitlines()
                if line.startswith("import time:")}
    assert "kvr.cli" in imported
    assert not {"kvr.core", "tiktoken", "zeyrek", "nltk", "tqdm"} & imported


@pytest.mark.parametrize("code", ["import kvr.core", "import runpy, sys; sys.argv = ['kvr', '--version']; runpy.run_module('kvr', run_name='__main__')"])
def test_the_installed_package_works_from_the_checkout_root(code):
    # The checkout keeps the package sources under src/, so a user who tries
    # the package where they cloned it gets the installed, built one.
    checkout = pathlib.Path(__file__).resolve().parents[1]
    proc = subprocess.run([sys.executable, "-c", code], cwd=checkout, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr


def test_optimize_messages_is_there_without_loading_the_engine(tmp_path):
    code = ("import sys, kvr; assert callable(kvr.optimize_messages); "
            "loaded = {'kvr.core', 'tiktoken', 'zeyrek', 'nltk', 'tqdm'} & set(sys.modules); "
            "assert not loaded, loaded")
    proc = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr


def test_importing_the_cli_leaves_the_environment_alone(tmp_path):
    code = ("import os; before = dict(os.environ); import kvr.cli; "
            "assert dict(os.environ) == before, 'environment changed'")
    proc = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr


# --------------------------------------------------------------------------
# Offline data: package copies, used only where the user chose nothing


PACKAGE = {"TIKTOKEN_CACHE_DIR": cli.TIKTOKEN_DATA, "NLTK_DATA": cli.NLTK_DATA}


@pytest.mark.parametrize("given, added", [
    ({}, ["TIKTOKEN_CACHE_DIR", "NLTK_DATA"]),
    ({"TIKTOKEN_CACHE_DIR": "/mine/tiktoken"}, ["NLTK_DATA"]),
    ({"NLTK_DATA": "/mine/nltk"}, ["TIKTOKEN_CACHE_DIR"]),
    ({"DATA_GYM_CACHE_DIR": "/mine/gym"}, ["NLTK_DATA"]),
    ({"TIKTOKEN_CACHE_DIR": "", "NLTK_DATA": ""}, []),
    ({"TIKTOKEN_CACHE_DIR": "/mine/tiktoken", "NLTK_DATA": "/mine/nltk"}, []),
])
def test_package_data_fills_only_what_the_user_left_unset(given, added):
    environ = dict(given, HOME="/home/someone")
    assert cli.use_package_data(environ) == added
    assert environ == dict(given, HOME="/home/someone", **{name: PACKAGE[name] for name in added})


@pytest.mark.parametrize("encoding", sorted(ENCODINGS))
def test_package_holds_the_official_encodings_under_tiktoken_cache_names(encoding):
    url, sha256 = ENCODINGS[encoding]
    path = os.path.join(cli.TIKTOKEN_DATA, hashlib.sha1(url.encode()).hexdigest())
    with open(path, "rb") as stream:
        assert hashlib.sha256(stream.read()).hexdigest() == sha256


def test_package_holds_the_turkish_sentence_model():
    model = os.path.join(cli.NLTK_DATA, "tokenizers", "punkt_tab", "turkish")
    assert {"abbrev_types.txt", "collocations.tab", "ortho_context.tab",
            "sent_starters.txt"} <= set(os.listdir(model))


# --------------------------------------------------------------------------
# The trace table (in-process)


def test_trace_table_marks_unchanged_stages():
    report = {
        "status": "processed", "mode": "mid", "raw_text": "A b. C d.", "optimized_text": "a. c",
        "metrics": {"raw_tokens": 9, "optimized_tokens": 4, "saved_tokens": 5,
                    "savings_percentage": 55.56, "duration_ms": 1.0},
        "trace": {"is_turkish": True, "sentence_steps": [
            {"sentence_id": 1, "step_0_raw": "A b.", "step_1_normalized": "a b.",
             "step_2_regex": "a b.", "step_3_zeyrek": "a b .", "step_4_stopwords": "a."},
            {"sentence_id": 2, "step_0_raw": "C d.", "step_1_normalized": "c d.",
             "step_2_regex": "c", "step_3_zeyrek": "c", "step_4_stopwords": "c"},
            {"sentence_id": 3, "step_0_raw": "Ve.", "step_1_normalized": "ve.",
             "step_2_regex": " ", "step_3_zeyrek": " ", "step_4_stopwords": ""},
        ]},
    }
    lines = display.format_trace(report, "gpt-4o, o200k_base").splitlines()
    table = [line.split(None, 1) for line in lines[:18]]
    assert table == [
        ["sentence", "1"], ["raw", "A b."], ["normalised", "a b."], ["regex", "(unchanged)"],
        ["lemmatiser", "a b ."], ["stopwords", "a."],
        ["sentence", "2"], ["raw", "C d."], ["normalised", "c d."], ["regex", "c"],
        ["lemmatiser", "(unchanged)"], ["stopwords", "(unchanged)"],
        ["sentence", "3"], ["raw", "Ve."], ["normalised", "ve."], ["regex", "(empty)"],
        ["lemmatiser", "(unchanged)"], ["stopwords", "(empty)"],
    ]
    assert "9 \u2192 4, saved 5 (55.56%)" in lines[-2] and "o200k_base" in lines[-2]
    assert lines[-1] == "optimised: a. c"


def test_trace_lists_the_parts_kept_as_written(tmp_path):
    prompt = "Lütfen şu komutu açıklar mısın:\n```bash\nls -la\n```\nSonra https://ornek.com/a adresine bak."
    result = run_kvr(["optimize", "--trace", prompt], cwd=tmp_path)
    assert result.code == 0, result.err
    lines = result.out.splitlines()
    assert lines[:3] == ["kept as written", "  code_block  32-50  ```bash\u21b5ls -la\u21b5```",
                         "  url         57-76  https://ornek.com/a"]
    assert "```bash\nls -la\n```" in result.out.split("optimised: ", 1)[1]


# --------------------------------------------------------------------------
# kvr optimize, with the real engine


def test_json_report(reference):
    assert list(reference) == REPORT_KEYS
    assert reference["status"] == "processed"
    assert reference["mode"] == "mid"
    assert reference["raw_text"] == PROMPT
    metrics = reference["metrics"]
    assert list(metrics) == METRIC_KEYS
    assert metrics["saved_tokens"] == metrics["raw_tokens"] - metrics["optimized_tokens"]
    steps = reference["trace"]["sentence_steps"]
    assert [step["sentence_id"] for step in steps] == list(range(1, len(steps) + 1))
    assert steps and all(list(step) == STEP_KEYS for step in steps)


def test_prompt_from_standard_input(tmp_path, reference):
    result = run_kvr(["optimize"], cwd=tmp_path, stdin=(PROMPT + "\n").encode())
    assert (result.code, result.err) == (0, "")
    assert result.out == reference["optimized_text"] + "\n"


def test_mode_and_model_reach_the_engine(tmp_path, reference):
    import tiktoken

    cl100k = len(tiktoken.get_encoding("cl100k_base").encode(PROMPT))
    assert cl100k != reference["metrics"]["raw_tokens"]  # else the model would not show
    result = run_kvr(["optimize", "--json", "--mode", "max", "--model", "gpt-4"], cwd=tmp_path,
                     stdin=(PROMPT + "\r\n").encode())
    assert (result.code, result.err) == (0, "")
    report = json.loads(result.out)
    assert (report["mode"], report["raw_text"]) == ("max", PROMPT)
    assert report["metrics"]["raw_tokens"] == cl100k


def test_trace(tmp_path, reference):
    result = run_kvr(["optimize", "--trace", PROMPT], cwd=tmp_path)
    assert (result.code, result.err) == (0, "")
    lines = result.out.splitlines()
    steps = reference["trace"]["sentence_steps"]
    for step in steps:
        start = lines.index(f"sentence {step['sentence_id']}")
        rows = [line.split(None, 1) + [""] for line in lines[start + 1:start + 6]]
        assert [row[0] for row in rows] == ["raw", "normalised", "regex", "lemmatiser", "stopwords"]
        previous = None
        for (label, shown, _), key in zip(rows, STEP_KEYS[1:]):
            value = step[key]
            expected = "(unchanged)" if value == previous else value.lstrip() or "(empty)"
            assert shown == expected, label
            previous = value
    metrics = reference["metrics"]
    assert (f"{metrics['raw_tokens']} \u2192 {metrics['optimized_tokens']}, saved "
            f"{metrics['saved_tokens']} ({metrics['savings_percentage']}%)") in result.out
    assert lines[-1] == "optimised: " + reference["optimized_text"]


CHAT = [
    {"role": "system", "content": "Sen yardımcı bir asistansın. Lütfen cevaplarını kısa tut."},
    {"role": "user", "content": [{"type": "text", "text": PROMPT},
                                 {"type": "image_url", "image_url": {"url": "https://example.com/a.png"}}]},
    {"role": "assistant", "content": "Lütfen raporu gönderin."},
    {"role": "user", "content": SECOND},
]


def test_messages_from_standard_input_count_for_the_request_model_and_say_where_the_time_went(
        tmp_path, engine):
    request = {"model": "gpt-4", "messages": CHAT, "temperature": 0}
    result = run_kvr(["optimize", "--messages", "--verbose"], cwd=tmp_path,
                     stdin=json.dumps(request, ensure_ascii=False).encode())
    assert result.code == 0, result.err
    expected = kvr.optimize_messages(CHAT, model="gpt-4", engine=engine)
    assert json.loads(result.out) == expected["messages"]
    totals = expected["totals"]
    err = result.err.splitlines()
    assert err[0] == "kvr: starting the engine\u2026"
    # "time: engine start-up T s (loading … L s, building the engine B s, its first call F s); the call C ms"
    time_line = err[1]
    assert time_line.startswith("kvr: time: engine start-up ")
    numbers = [float(word) for word in time_line.replace("(", " ").split() if word.replace(".", "").isdigit()]
    start_up, load, build, first_call, _ = numbers
    assert start_up == pytest.approx(load + build + first_call, abs=0.02)
    assert err[2] == (f"kvr: 3 texts optimised, gpt-4: tokens {totals['raw_tokens']} \u2192 "
                      f"{totals['optimized_tokens']}, saved {totals['saved_tokens']} "
                      f"({totals['savings_percentage']}%)")


def test_messages_as_an_argument_with_json_mode_and_roles(tmp_path, engine):
    result = run_kvr(["optimize", "--messages", "--json", "--mode", "max", "--roles", "user",
                      json.dumps(CHAT, ensure_ascii=False)], cwd=tmp_path)
    assert (result.code, result.err) == (0, "")
    shown = json.loads(result.out)
    expected = kvr.optimize_messages(CHAT, mode="max", roles=["user"], engine=engine)
    assert list(shown) == ["messages", "totals", "reports"]
    assert shown["messages"] == expected["messages"]
    assert shown["messages"][0] == CHAT[0]
    assert [(entry["message"], entry["part"]) for entry in shown["reports"]] == [(1, 0), (3, None)]
    assert [without_duration(entry["report"]) for entry in shown["reports"]] == [
        without_duration(entry["report"]) for entry in expected["reports"]]


# --------------------------------------------------------------------------
# kvr batch, with the real engine

BATCH_LINES = [
    json.dumps({"id": "a", "text": PROMPT, "tags": ["kısa"]}, ensure_ascii=False).encode(),
    b'{"id": "b", "text": "bozuk \xff metin"}',
    json.dumps({"id": "c", "note": "metin yok"}).encode(),
    b"",
    json.dumps({"id": "d", "text": SECOND}, ensure_ascii=False).encode(),
    json.dumps({"id": "e", "text": FOREIGN}).encode(),
    json.dumps({"id": "f", "text": PROMPT}, ensure_ascii=False).encode(),
]


@pytest.fixture(scope="module")
def batch_runs(tmp_path_factory):
    """The same mixed file (no telling extension) with one worker into a file, and two to stdout."""
    folder = tmp_path_factory.mktemp("batch")
    (folder / "prompts.data").write_bytes(b"\n".join(BATCH_LINES) + b"\n")
    one = run_kvr(["batch", "prompts.data", "-o", "out.jsonl"], cwd=folder)
    assert one.out == ""
    one = one._replace(out=(folder / "out.jsonl").read_text(encoding="utf-8"))
    two = run_kvr(["batch", "prompts.data", "--workers", "2", "--no-progress"], cwd=folder)
    return {"1 worker": one, "2 workers": two}


@pytest.mark.parametrize("workers", ["1 worker", "2 workers"])
def test_batch_reports_bad_lines_and_keeps_the_others(batch_runs, reference, workers):
    result = batch_runs[workers]
    assert result.code == 1
    reported = [line for line in result.err.splitlines() if ", line " in line]
    assert len(reported) == 2, result.err
    assert "line 2:" in reported[0] and "UTF-8" in reported[0]
    assert "line 3:" in reported[1] and '"text"' in reported[1]

    records = jsonl(result.out)
    assert [record["id"] for record in records] == ["a", "d", "e", "f"]
    assert records[0]["tags"] == ["kısa"]
    for record in records:
        assert list(record)[-3:] == ["optimized_text", "status", "metrics"]
    for record in (records[0], records[3]):
        assert record["optimized_text"] == reference["optimized_text"]
        assert without_duration(record)["metrics"] == without_duration(reference)["metrics"]
    assert records[1]["status"] == "processed"
    assert records[2]["status"] == "bypass_foreign_language"
    assert records[2]["optimized_text"] == FOREIGN

    before = sum(record["metrics"]["raw_tokens"] for record in records)
    after = sum(record["metrics"]["optimized_tokens"] for record in records)
    summary = result.err.splitlines()[-2:]
    assert summary[0].startswith("kvr: 4 prompts in ") and "2 bad lines" in summary[0]
    assert f"tokens {before} \u2192 {after}, saved {before - after}" in summary[1]


def test_batch_workers_change_nothing_but_the_time(batch_runs):
    one, two = (jsonl(batch_runs[key].out) for key in ("1 worker", "2 workers"))
    assert [without_duration(record) for record in one] == [without_duration(record) for record in two]
    assert batch_runs["1 worker"].err.splitlines()[:-2] == batch_runs["2 workers"].err.splitlines()[:-2]


def offline_env(tmp_path):
    """The environment less every data setting, with an empty home and temporary folder."""
    home, temp = tmp_path / "home", tmp_path / "tmp"
    home.mkdir()
    temp.mkdir()
    env = {name: value for name, value in os.environ.items()
           if name not in ("TIKTOKEN_CACHE_DIR", "DATA_GYM_CACHE_DIR", "NLTK_DATA")}
    env.update(HOME=str(home), TMPDIR=str(temp))
    return env


def test_package_data_serves_nltk_and_tiktoken_offline(tmp_path):
    # What the command does first, then what the engine's packages look up.
    code = "\n".join([
        "import json, os, kvr.cli",
        "kvr.cli.use_package_data(os.environ)",
        "import nltk, tiktoken",
        "nltk.data.find('tokenizers/punkt_tab/turkish/')",
        "print(json.dumps(nltk.sent_tokenize('Dr. Ahmet geldi. Toplantı başladı.', language='turkish')))",
        "print(len(tiktoken.get_encoding('o200k_base').encode('merhaba')),",
        "      len(tiktoken.get_encoding('cl100k_base').encode('merhaba')))",
    ])
    proc = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=offline_env(tmp_path),
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    sentences, counts = proc.stdout.splitlines()
    assert len(json.loads(sentences)) == 2
    assert all(int(count) > 0 for count in counts.split())


def test_installed_command_works_offline_from_package_data(tmp_path, reference):
    # Meaningful only if the count under o200k_base (the default model's)
    # differs from that of the fallback encoding.
    import tiktoken
    assert len(tiktoken.get_encoding("cl100k_base").encode(PROMPT)) != reference["metrics"]["raw_tokens"]

    script = os.path.join(sysconfig.get_path("scripts"), "kvr")
    env = offline_env(tmp_path)
    (tmp_path / "prompts.txt").write_text(f"{PROMPT}\n\n{SECOND}\n", encoding="utf-8")
    result = run_kvr(["batch", "prompts.txt"], cwd=tmp_path, env=env, command=[script])
    assert result.code == 0, result.err
    first, second = jsonl(result.out)
    assert (first["line"], first["text"], second["line"], second["text"]) == (1, PROMPT, 3, SECOND)
    assert first["optimized_text"] == reference["optimized_text"]
    assert without_duration(first)["metrics"] == without_duration(reference)["metrics"]


def test_the_tests_pass_offline_with_nothing_beside_the_checkout(tmp_path):
    # A fresh clone on a machine without network access: no ../shared, no cache
    # variables, no cache of earlier downloads; tiktoken and nltk must find
    # the package's own copies.
    checkout = tmp_path / "clone"
    shutil.copytree(pathlib.Path(__file__).resolve().parent, checkout / "tests")
    unset = {"TIKTOKEN_CACHE_DIR", "DATA_GYM_CACHE_DIR", "NLTK_DATA"}
    env = {name: value for name, value in os.environ.items() if name not in unset}
    (tmp_path / "home").mkdir()
    (tmp_path / "tmp").mkdir()
    unreachable = "http://127.0.0.1:9"
    env.update(HOME=str(tmp_path / "home"), TMPDIR=str(tmp_path / "tmp"), HTTP_PROXY=unreachable,
               HTTPS_PROXY=unreachable, http_proxy=unreachable, https_proxy=unreachable)
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests/test_tokens.py",
                          "tests/test_lemmatizer.py", "-k", "real_analyser or real_texts or special"],
                         cwd=checkout, env=env, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert " passed" in run.stdout and "failed" not in run.stdout
