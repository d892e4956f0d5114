"""The Batch API input format: one chat request per JSON line.

A line is ``{"custom_id": ..., "method": "POST", "url": "/v1/chat/completions",
"body": {"model": ..., "messages": [...], ...}}``. The output line is the
input line with only the texts of ``body.messages`` replaced, every other
field equal as JSON, so the file can be uploaded as it is. Tokens are counted
for ``body.model`` unless ``--model`` names another.
"""

import json

from kvr.messages import check_messages, describe
from kvr.work import Item, RequestWork

NAME = "batch-api"


def looks_like_request(obj):
    """Whether a parsed JSON line is a Batch API request (it decides the format of a file)."""
    return isinstance(obj, dict) and "custom_id" in obj and isinstance(obj.get("body"), dict)


def parse_json(lineno, line):
    """The JSON value of a line, or an Item that says why the line is not JSON."""
    try:
        return json.loads(line), None
    except ValueError as error:
        reason = getattr(error, "msg", str(error))
        column = getattr(error, "colno", None)
        where = f" at column {column}" if column else ""
        return None, Item(lineno, error=f"not valid JSON ({reason}{where})")


class BatchApiFormat:
    name = NAME
    unit = "request"

    def parse(self, lineno, line, settings):
        obj, bad = parse_json(lineno, line)
        if bad is not None:
            return bad
        problem = _problem_with(obj)
        if problem is None:
            body = obj["body"]
            model = settings.model or body.get("model")
            return Item(lineno, source=obj,
                        work=RequestWork(body["messages"], settings.mode, model, settings.roles))
        return Item(lineno, error=problem)

    def output_record(self, item, outcome):
        request = dict(item.source)
        request["body"] = dict(request["body"], messages=outcome.output["messages"])
        return request

    def report_record(self, item, outcome):
        return {"line": item.lineno, "custom_id": item.source["custom_id"], "model": outcome.model,
                "totals": outcome.output["totals"], "texts": outcome.output["texts"]}

    def counts(self, outcome):
        """(statuses, raw tokens, optimised tokens) of one outcome, for the run's totals."""
        totals = outcome.output["totals"]
        return totals["statuses"], totals["raw_tokens"], totals["optimized_tokens"]


def _problem_with(obj):
    """Why a parsed line is not a chat request we can optimise, or None."""
    if not isinstance(obj, dict):
        return f"{describe(obj)}, not a Batch API request object"
    if "custom_id" not in obj:
        return 'no "custom_id"'
    body = obj.get("body")
    if body is None:
        return 'no "body"'
    if not isinstance(body, dict):
        return f'"body" is {describe(body)}, not an object'
    if "messages" not in body:
        return 'no "body.messages" (only chat requests are optimised)'
    model = body.get("model")
    if model is not None and not isinstance(model, str):
        return f'"body.model" is {describe(model)}, not a string'
    try:
        check_messages(body["messages"], where="body.messages")
    except (TypeError, ValueError) as error:
        return str(error)
    return None
