"""Reading and writing batch files: lines, formats, and the files themselves.

Three input formats: plain text (one prompt per line), JSON Lines (an object
per line with the prompt in "text") and the Batch API format (kvr.batch_api).
Each format turns a line into an Item and an outcome into the records
written for it.
"""

import codecs
import json
import os

from kvr import batch_api
from kvr.display import json_bytes, utf8_error
from kvr.messages import describe
from kvr.work import Item, PromptWork

_JSONL_SUFFIXES = (".jsonl", ".ndjson")
_TEXT_SUFFIXES = (".txt",)


class UsageError(Exception):
    """A problem with the command line or its input files: exit status 2."""


class _PromptFormat:
    """What plain text and JSON Lines share: one prompt per line, results added to the line's fields."""

    unit = "prompt"

    def output_record(self, item, outcome):
        record = dict(item.source)
        record.update(outcome.output)
        return record

    def report_record(self, item, outcome):
        return {"line": item.lineno, "model": outcome.model, "status": outcome.output["status"],
                "metrics": outcome.output["metrics"]}

    def counts(self, outcome):
        """(statuses, raw tokens, optimised tokens) of one outcome, for the run's totals."""
        metrics = outcome.output["metrics"]
        return ({outcome.output["status"]: 1}, metrics.get("raw_tokens", 0),
                metrics.get("optimized_tokens", 0))


class TextFormat(_PromptFormat):
    name = "text"

    def parse(self, lineno, line, settings):
        return Item(lineno, work=PromptWork(line, settings.mode, settings.model),
                    source={"line": lineno, "text": line})


class JsonLinesFormat(_PromptFormat):
    name = "jsonl"

    def parse(self, lineno, line, settings):
        obj, bad = batch_api.parse_json(lineno, line)
        if bad is not None:
            return bad
        if not isinstance(obj, dict):
            return Item(lineno, error=f'{describe(obj)}, not an object with a "text" field')
        if "text" not in obj:
            return Item(lineno, error='no "text" field')
        if not isinstance(obj["text"], str):
            return Item(lineno, error='the "text" field is not a string')
        return Item(lineno, work=PromptWork(obj["text"], settings.mode, settings.model), source=obj)


FORMATS = {format_.name: format_ for format_ in
           (TextFormat(), JsonLinesFormat(), batch_api.BatchApiFormat())}


def detect_format(name, first_line):
    """Decide how a batch input is read: "text", "jsonl" or "batch-api".

    A name ending in .txt means plain text. Otherwise the first non-blank line
    decides: a Batch API request means that format, any other JSON object
    JSON Lines; failing both, a name ending in .jsonl or .ndjson still means
    JSON Lines, and anything else plain text.
    """
    lower = name.lower()
    if lower.endswith(_TEXT_SUFFIXES):
        return "text"
    try:
        obj = json.loads(first_line)
    except ValueError:
        obj = None
    if batch_api.looks_like_request(obj):
        return batch_api.NAME
    if isinstance(obj, dict) or lower.endswith(_JSONL_SUFFIXES):
        return "jsonl"
    return "text"


class BatchReader:
    """The Items of a binary stream, one per non-blank line, in order.

    A line is blank when it holds only ASCII whitespace. With fmt "auto" the
    format is chosen by detect_format from the name and the first non-blank
    line that is valid UTF-8; ``format`` is set from then on.
    """

    def __init__(self, stream, name, fmt, settings):
        self._stream = stream
        self._name = name
        self._settings = settings
        self.format = None if fmt == "auto" else FORMATS[fmt]

    def items(self):
        for lineno, data in enumerate(self._stream, 1):
            if lineno == 1 and data.startswith(codecs.BOM_UTF8):
                data = data[len(codecs.BOM_UTF8):]
            if not data.strip():
                continue
            try:
                line = data.decode("utf-8")
            except UnicodeDecodeError as error:
                yield Item(lineno, error=utf8_error(data, error))
                continue
            line = _without_line_break(line)
            if self.format is None:
                self.format = FORMATS[detect_format(self._name, line)]
            yield self.format.parse(lineno, line, self._settings)


def _without_line_break(line):
    if line.endswith("\n"):
        line = line[:-1]
    if line.endswith("\r"):
        line = line[:-1]
    return line


def count_lines(path):
    """Non-blank lines of a regular file, for the progress bar's total; None if unknown."""
    try:
        if path == "-" or not os.path.isfile(path):
            return None
        with open(path, "rb") as stream:
            return sum(1 for data in stream if data.strip())
    except OSError:
        return None


def open_input(path, stdin):
    """(binary stream, name for messages) of the input; "-" is standard input."""
    if path == "-":
        if stdin is None:
            raise UsageError("no standard input to read from")
        return stdin.buffer, "<stdin>"
    try:
        return open(path, "rb"), path
    except OSError as error:
        raise UsageError(f"cannot read {path}: {error.strerror or error}") from None


def open_output(path, input_path, what="output"):
    """A binary file to write, or None for standard output ("-" or no path)."""
    if path is None or path == "-":
        return None
    if input_path != "-" and os.path.exists(path):
        try:
            same = os.path.samefile(path, input_path)
        except OSError:
            same = False
        if same:
            raise UsageError(f"the {what} {path} is the input; choose another file")
    try:
        return open(path, "wb")
    except OSError as error:
        raise UsageError(f"cannot write {path}: {error.strerror or error}") from None


def write_record(out, record, where):
    """One JSON line, flushed, so a run that stops keeps everything written so far."""
    try:
        out.write(json_bytes(record) + b"\n")
        out.flush()
    except BrokenPipeError:
        raise
    except OSError as error:
        raise UsageError(f"cannot write {where}: {error.strerror or error}") from None
