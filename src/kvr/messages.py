"""Chat messages: shrink the text of an OpenAI-style ``messages`` list.

``optimize_messages(messages)`` returns a dict of three keys:

``"messages"``
    A new list of the same shape: a deep copy of the input in which only the
    texts of messages whose role is in ``roles`` are replaced by their
    optimised form. A text is a string ``content``, or the ``"text"`` of a
    ``{"type": "text"}`` part of a list ``content``; every other field and
    part (images, audio, tool calls, names) is left as it was. The input is
    not modified.
``"totals"``
    ``texts`` (how many were optimised), ``raw_tokens``, ``optimized_tokens``,
    ``saved_tokens``, ``savings_percentage`` and ``statuses`` (how many texts
    came back with each status). Only the texts are counted, not the chat
    format's own tokens around them.
``"reports"``
    One entry per optimised text, in order: ``{"message": index, "part":
    index in a list content or None, "role": ..., "report": the engine's
    report}``.

Assistant, tool and function messages are never optimised: they hold what a
model or a program said, which the next call must see as it was.

This module imports no engine: one is built on the first call that is not
given one, and reused for every call after.
"""

import copy
from collections.abc import Mapping

from kvr import engine as engines

DEFAULT_ROLES = ("system", "user")
NEVER_OPTIMISED = ("assistant", "tool", "function")

_KINDS = {dict: "an object", list: "an array", tuple: "an array", str: "a string", int: "a number",
          float: "a number", bool: "a boolean", type(None): "null"}


def describe(value):
    """How a value reads in an error message: "a string", "an array", "null"…"""
    return _KINDS.get(type(value), f"a {type(value).__name__}")


def check_roles(roles):
    """The roles as a tuple; a clear error for a bare string or a role that is never optimised."""
    if isinstance(roles, str):
        raise TypeError(f"roles must be a list of role names, not the string {roles!r}")
    try:
        roles = tuple(roles)
    except TypeError:
        raise TypeError(f"roles must be a list of role names, not {describe(roles)}") from None
    for role in roles:
        if not isinstance(role, str):
            raise TypeError(f"roles must be strings, not {describe(role)}")
        if role in NEVER_OPTIMISED:
            raise ValueError(f"{role} messages are never optimised; roles may not include {role!r}")
    return roles


def check_messages(messages, where="messages"):
    """Raise TypeError or ValueError, naming the message and field, unless `messages` is well formed.

    `where` is how the list is named in the messages (a batch line says "body.messages").
    """
    if not isinstance(messages, (list, tuple)):
        raise TypeError(f"{where} must be a list of messages, not {describe(messages)}")
    for index, message in enumerate(messages):
        place = f"{where}[{index}]"
        if not isinstance(message, Mapping):
            raise TypeError(f"{place} must be a mapping, not {describe(message)}")
        if "role" not in message:
            raise ValueError(f'{place} has no "role"')
        if not isinstance(message["role"], str):
            raise TypeError(f"{place}.role must be a string, not {describe(message['role'])}")
        _check_content(message.get("content"), f"{place}.content")


def _check_content(content, place):
    if content is None or isinstance(content, str):
        return
    if not isinstance(content, (list, tuple)):
        raise TypeError(f"{place} must be a string, a list of parts or null, not {describe(content)}")
    for index, part in enumerate(content):
        if not isinstance(part, Mapping):
            raise TypeError(f"{place}[{index}] must be a mapping, not {describe(part)}")
        if part.get("type") == "text":
            if "text" not in part:
                raise ValueError(f'{place}[{index}] is a text part with no "text"')
            if not isinstance(part["text"], str):
                raise TypeError(f"{place}[{index}].text must be a string, not {describe(part['text'])}")


def texts_to_optimise(messages, roles):
    """(message index, part index or None, role, text) for each text the roles let through, in order."""
    for index, message in enumerate(messages):
        role = message["role"]
        if role not in roles:
            continue
        content = message.get("content")
        if isinstance(content, str):
            yield index, None, role, content
        elif content is not None:
            for part_index, part in enumerate(content):
                if part.get("type") == "text":
                    yield index, part_index, role, part["text"]


def _put_text(messages, index, part, text):
    message = messages[index]
    if part is None:
        message["content"] = text
        return
    # The copy may hold tuples or read-only mappings; what changes becomes a list and a dict.
    content = list(message["content"])
    content[part] = dict(content[part], text=text)
    message["content"] = content


def totals_of(reports):
    """Token totals and status counts over per-text reports (each with a "report")."""
    raw = optimized = 0
    statuses = {}
    for entry in reports:
        report = entry["report"]
        # A blank text has no metrics at all.
        raw += report["metrics"].get("raw_tokens", 0)
        optimized += report["metrics"].get("optimized_tokens", 0)
        statuses[report["status"]] = statuses.get(report["status"], 0) + 1
    saved = raw - optimized
    return {
        "texts": len(reports),
        "raw_tokens": raw,
        "optimized_tokens": optimized,
        "saved_tokens": saved,
        "savings_percentage": round(saved / raw * 100, 2) if raw else 0.0,
        "statuses": statuses,
    }


def optimize_messages(messages, mode="mid", model=None, roles=DEFAULT_ROLES, engine=None):
    """Shrink the texts of a chat messages list; see the module's documentation for the result.

    `model` names the model whose tokens are counted (None: the engine's
    default). Without `engine`, the process's shared engine is used, built on
    the first call. Malformed messages raise TypeError or ValueError before
    any engine is started.
    """
    engines.check_mode(mode)
    engines.check_model(model)
    roles = check_roles(roles)
    check_messages(messages)
    result = [dict(message) for message in copy.deepcopy(list(messages))]
    slots = list(texts_to_optimise(result, roles))
    if slots and engine is None:
        engine = engines.shared_engine()
    reports = []
    for index, part, role, text in slots:
        report = engine.optimize_prompt(text, mode, model)
        _put_text(result, index, part, report["optimized_text"])
        reports.append({"message": index, "part": part, "role": role, "report": report})
    return {"messages": result, "totals": totals_of(reports), "reports": reports}


def messages_of_request(obj, where="the input"):
    """(messages, model) of a JSON value: a messages array, or an object with "messages" (and "model")."""
    if isinstance(obj, list):
        return obj, None
    if not isinstance(obj, dict):
        raise TypeError(f'{where} must be a messages array or an object with "messages", not {describe(obj)}')
    if "messages" not in obj:
        raise ValueError(f'{where} is an object with no "messages"')
    model = obj.get("model")
    if model is not None and not isinstance(model, str):
        raise TypeError(f'the "model" of {where} must be a string, not {describe(model)}')
    return obj["messages"], model
