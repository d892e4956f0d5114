"""Reading and checking request bodies.

Every problem becomes a ServiceError that names what is wrong: 413 for a
body or batch over its limit, 400 for a body that is not JSON, 422 for JSON
of the wrong shape. Nothing here touches the engine.
"""

import dataclasses
import json

from kvr.service.errors import ServiceError
from kvr.service.settings import MODES

_TEXT_FIELDS = ("text", "mode", "model")
_MESSAGES_FIELDS = ("messages", "mode", "model", "roles")
_BATCH_FIELDS = ("texts", "mode", "model")

_JSON_KINDS = {dict: "an object", list: "an array", str: "a string", int: "a number",
               float: "a number", bool: "a boolean", type(None): "null"}


@dataclasses.dataclass(frozen=True)
class TextJob:
    text: str
    mode: str
    model: object  # str or None


@dataclasses.dataclass(frozen=True)
class MessagesJob:
    messages: list
    mode: str
    model: object
    roles: object  # tuple of str, or None for the function's default


@dataclasses.dataclass(frozen=True)
class BatchJob:
    texts: list
    mode: str
    model: object


async def read_body(request, limit):
    """The request body, refusing (413) one over `limit` bytes without reading all of it."""
    declared = request.headers.get("content-length")
    if declared is not None and declared.isdigit() and int(declared) > limit:
        raise ServiceError(413, f"the body is {int(declared)} bytes; the limit is {limit}")
    chunks = []
    size = 0
    async for chunk in request.stream():
        size += len(chunk)
        if size > limit:
            raise ServiceError(413, f"the body is over the limit of {limit} bytes")
        chunks.append(chunk)
    return b"".join(chunks)


def _kind(value):
    return _JSON_KINDS.get(type(value), "a value")


def _load_object(body):
    if not body.strip():
        raise ServiceError(400, "the body is empty; send a JSON object")
    try:
        value = json.loads(body)
    except UnicodeDecodeError:
        raise ServiceError(400, "the body is not valid UTF-8") from None
    except ValueError as error:
        reason = getattr(error, "msg", str(error))
        where = f" at line {error.lineno}, column {error.colno}" if hasattr(error, "lineno") else ""
        raise ServiceError(400, f"malformed JSON: {reason}{where}") from None
    except RecursionError:
        raise ServiceError(400, "malformed JSON: nested too deeply") from None
    if not isinstance(value, dict):
        raise ServiceError(422, f"the body must be a JSON object, not {_kind(value)}")
    return value


def _refuse_unknown_fields(body, allowed):
    unknown = sorted(set(body) - set(allowed))
    if unknown:
        names = ", ".join(f'"{name}"' for name in unknown)
        raise ServiceError(422, f"unknown field {names}; the fields are "
                                + ", ".join(f'"{name}"' for name in allowed))


def _string(body, name):
    value = body[name]
    if not isinstance(value, str):
        raise ServiceError(422, f'"{name}" must be a string, not {_kind(value)}')
    return value


def _mode(body, default):
    if "mode" not in body or body["mode"] is None:
        return default
    mode = body["mode"]
    if not isinstance(mode, str):
        raise ServiceError(422, f'"mode" must be a string, one of {", ".join(MODES)}; '
                                f"not {_kind(mode)}")
    if mode not in MODES:
        raise ServiceError(422, f'unknown mode "{mode}"; the modes are {", ".join(MODES)}')
    return mode


def _model(body):
    model = body.get("model")
    if model is not None and not isinstance(model, str):
        raise ServiceError(422, f'"model" must be a string or null, not {_kind(model)}')
    return model


def _roles(body):
    roles = body.get("roles")
    if roles is None:
        return None
    if not isinstance(roles, list) or not all(isinstance(role, str) for role in roles):
        raise ServiceError(422, '"roles" must be an array of strings')
    return tuple(roles)


def parse_optimize(body, default_mode):
    """A TextJob or MessagesJob from the body of POST /v1/optimize."""
    request = _load_object(body)
    if ("text" in request) == ("messages" in request):
        raise ServiceError(422, 'send either "text" (a string) or "messages" (an array), '
                                "not both or neither")
    if "messages" in request:
        _refuse_unknown_fields(request, _MESSAGES_FIELDS)
        messages = request["messages"]
        if not isinstance(messages, list):
            raise ServiceError(422, f'"messages" must be an array, not {_kind(messages)}')
        for index, message in enumerate(messages):
            if not isinstance(message, dict):
                raise ServiceError(422, f'"messages"[{index}] must be an object, '
                                        f"not {_kind(message)}")
        return MessagesJob(messages, _mode(request, default_mode), _model(request),
                           _roles(request))
    _refuse_unknown_fields(request, _TEXT_FIELDS)
    return TextJob(_string(request, "text"), _mode(request, default_mode), _model(request))


def parse_batch(body, default_mode, max_batch):
    """A BatchJob from the body of POST /v1/optimize/batch."""
    request = _load_object(body)
    if "texts" not in request:
        raise ServiceError(422, 'no "texts" field; send {"texts": ["...", ...]}')
    _refuse_unknown_fields(request, _BATCH_FIELDS)
    texts = request["texts"]
    if not isinstance(texts, list):
        raise ServiceError(422, f'"texts" must be an array of strings, not {_kind(texts)}')
    if len(texts) > max_batch:
        raise ServiceError(413, f"the batch has {len(texts)} texts; the limit is {max_batch}")
    for index, text in enumerate(texts):
        if not isinstance(text, str):
            raise ServiceError(422, f'"texts"[{index}] must be a string, not {_kind(text)}')
    return BatchJob(texts, _mode(request, default_mode), _model(request))
