"""What several test modules share: running the installed command, and a fake engine."""

import collections
import json
import os
import subprocess
import sys

Run = collections.namedtuple("Run", "code out err")


def run_kvr(args, cwd, stdin=b"", env=None, command=None):
    """Run the command; outputs decoded as UTF-8."""
    env = dict(os.environ if env is None else env)
    env["PYTHONIOENCODING"] = "utf-8"
    proc = subprocess.run((command or [sys.executable, "-m", "kvr"]) + list(args),
                          input=stdin, capture_output=True, cwd=cwd, env=env, timeout=600)
    run = Run(proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8"))
    assert "Traceback" not in run.err, run.err
    return run


def without_duration(record):
    record = json.loads(json.dumps(record))
    record.get("metrics", {}).pop("duration_ms", None)
    return record


def jsonl(text):
    return [json.loads(line) for line in text.splitlines()]


class FakeEngine:
    """Stands in for the engine where a test is about the code around it: instant and predictable.

    The optimised text is the prompt marked with the mode and upper-cased, so
    a test sees which texts went through and with which mode; "boom" fails.
    """

    built = 0
    default_model = "gpt-4o"
    model_encoding_map = {"gpt-4o": "o200k_base", "gpt-4": "cl100k_base"}

    def __init__(self):
        type(self).built += 1

    def optimize_prompt(self, text, mode, model=None):
        if text == "boom":
            raise NotImplementedError("stage not ready")
        if not text.strip():
            return {"status": "empty_input", "mode": mode, "raw_text": text, "optimized_text": text,
                    "metrics": {}, "trace": {}}
        return {"status": "processed", "mode": mode, "raw_text": text,
                "optimized_text": f"{mode}:{text.upper()}",
                "metrics": {"raw_tokens": len(text.split()) + 1, "optimized_tokens": 1}, "trace": {}}

    def _get_encoding_name(self, model):
        return self.model_encoding_map.get((model or self.default_model).strip().lower(), "cl100k_base")
