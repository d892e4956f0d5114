"""kvr.optimize_messages: which texts of a messages list are shrunk, and what stays as it was."""

import copy

import pytest
from helpers import FakeEngine

import kvr
from kvr import engine as engines
from kvr.messages import optimize_messages

IMAGE = {"type": "image_url", "image_url": {"url": "https://example.com/fatura.png", "detail": "low"}}
TOOL_CALL = {"id": "call_1", "type": "function",
             "function": {"name": "hava_durumu", "arguments": "{\"şehir\": \"İzmir\"}"}}


def user(content, **fields):
    return {"role": "user", "content": content, **fields}


# (messages, the expected new list with the fake engine in mode "mid", where each report belongs)
SHAPES = {
    "string content of system and user": (
        [{"role": "system", "content": "kısa yaz"}, user("metni özetle")],
        [{"role": "system", "content": "mid:KISA YAZ"}, user("mid:METNI ÖZETLE")],
        [(0, None, "system"), (1, None, "user")]),
    "text and image parts": (
        [user([{"type": "text", "text": "bunu oku"}, IMAGE, {"type": "text", "text": "ve özetle"}])],
        [user([{"type": "text", "text": "mid:BUNU OKU"}, IMAGE, {"type": "text", "text": "mid:VE ÖZETLE"}])],
        [(0, 0, "user"), (0, 2, "user")]),
    "other fields of a message stay": (
        [user("merhaba", name="ayse", extra={"k": [1, None]})],
        [user("mid:MERHABA", name="ayse", extra={"k": [1, None]})],
        [(0, None, "user")]),
    "assistant, tool and function messages are never touched": (
        [{"role": "assistant", "content": "tamam"},
         {"role": "assistant", "content": None, "tool_calls": [TOOL_CALL]},
         {"role": "tool", "tool_call_id": "call_1", "content": "güneşli"},
         {"role": "function", "name": "hava_durumu", "content": "yağmurlu"},
         {"role": "assistant", "content": [{"type": "text", "text": "bitti"}]}],
        None, []),
    "roles outside the default are left": (
        [{"role": "developer", "content": "kısa yaz"}, {"role": "critic", "content": "yok"}],
        None, []),
    "missing, null and empty contents": (
        [{"role": "user"}, user(None), user([]), user([IMAGE])],
        None, []),
    "a blank text is reported with its own status": (
        [user("  ")], None, [(0, None, "user")]),
    "a text part with other keys keeps them": (
        [user([{"type": "text", "text": "oku", "cache_control": {"type": "ephemeral"}}])],
        [user([{"type": "text", "text": "mid:OKU", "cache_control": {"type": "ephemeral"}}])],
        [(0, 0, "user")]),
    "parts that are not text, even with a text key, stay": (
        [user([{"type": "input_audio", "input_audio": {"data": "AAA", "format": "wav"}},
               {"type": "refusal", "text": "hayır"}])],
        None, []),
    "a whole conversation": (
        [{"role": "system", "content": "kısa yaz"}, user("hava nasıl"),
         {"role": "assistant", "content": None, "tool_calls": [TOOL_CALL]},
         {"role": "tool", "tool_call_id": "call_1", "content": "güneşli"},
         user([{"type": "text", "text": "peki yarın"}, IMAGE])],
        [{"role": "system", "content": "mid:KISA YAZ"}, user("mid:HAVA NASIL"),
         {"role": "assistant", "content": None, "tool_calls": [TOOL_CALL]},
         {"role": "tool", "tool_call_id": "call_1", "content": "güneşli"},
         user([{"type": "text", "text": "mid:PEKI YARIN"}, IMAGE])],
        [(0, None, "system"), (1, None, "user"), (4, 0, "user")]),
}


@pytest.mark.parametrize("messages, expected, places", SHAPES.values(), ids=SHAPES.keys())
def test_message_shapes(messages, expected, places):
    before = copy.deepcopy(messages)
    result = optimize_messages(messages, engine=FakeEngine())
    assert messages == before
    assert result["messages"] == (before if expected is None else expected)
    assert [(entry["message"], entry["part"], entry["role"]) for entry in result["reports"]] == places
    for entry in result["reports"]:
        message = messages[entry["message"]]
        raw = message["content"] if entry["part"] is None else message["content"][entry["part"]]["text"]
        assert entry["report"]["raw_text"] == raw


def test_the_new_list_shares_nothing_with_the_input():
    messages = [user([{"type": "text", "text": "oku"}, IMAGE]), {"role": "assistant", "content": "tamam"}]
    result = optimize_messages(messages, engine=FakeEngine())
    result["messages"][0]["content"][1]["image_url"]["url"] = "changed"
    result["messages"][1]["content"] = "changed"
    assert messages == [user([{"type": "text", "text": "oku"}, IMAGE]), {"role": "assistant", "content": "tamam"}]


def test_roles_mode_and_totals():
    messages = [{"role": "system", "content": "kısa yaz"}, user("bu uzun metni özetle"),
                {"role": "developer", "content": "resmi ol"}, user("")]
    result = optimize_messages(messages, mode="max", roles=["developer", "user"], engine=FakeEngine())
    assert [message["content"] for message in result["messages"]] == [
        "kısa yaz", "max:BU UZUN METNI ÖZETLE", "max:RESMI OL", ""]
    assert result["totals"] == {"texts": 3, "raw_tokens": 5 + 3, "optimized_tokens": 2, "saved_tokens": 6,
                                "savings_percentage": 75.0,
                                "statuses": {"processed": 2, "empty_input": 1}}


def test_with_the_real_engine_each_text_is_what_the_engine_makes_of_it(engine):
    texts = ["Sen yardımcı bir asistansın. Lütfen cevaplarını kısa ve net tut.",
             "Merhaba, acaba bu raporu kısaca özetleyebilir misin?",
             "Şimdiden çok teşekkür ederim."]
    messages = [{"role": "system", "content": texts[0]},
                user([{"type": "text", "text": texts[1]}, IMAGE, {"type": "text", "text": texts[2]}])]
    for model in (None, "gpt-4"):
        result = optimize_messages(messages, mode="max", model=model, engine=engine)
        reports = [engine.optimize_prompt(text, "max", model) for text in texts]
        new = result["messages"]
        assert [new[0]["content"], new[1]["content"][0]["text"], new[1]["content"][2]["text"]] == [
            report["optimized_text"] for report in reports]
        assert new[1]["content"][1] == IMAGE
        assert result["totals"]["raw_tokens"] == sum(report["metrics"]["raw_tokens"] for report in reports)
        assert result["totals"]["optimized_tokens"] == sum(
            report["metrics"]["optimized_tokens"] for report in reports)


ERRORS = {
    "not a list": ({"role": "user", "content": "x"}, {}, TypeError, ["messages must be a list", "an object"]),
    "a message that is not a mapping": ([user("x"), "merhaba"], {}, TypeError, ["messages[1]", "mapping", "a string"]),
    "no role": ([user("x"), {"content": "y"}], {}, ValueError, ["messages[1]", '"role"']),
    "a role that is not a string": ([{"role": 3, "content": "x"}], {}, TypeError, ["messages[0].role", "a number"]),
    "a number as content": ([user(5)], {}, TypeError, ["messages[0].content", "a number"]),
    "an object as content": ([user({"type": "text", "text": "x"})], {}, TypeError, ["messages[0].content", "an object"]),
    "content of a message never optimised is checked too":
        ([{"role": "assistant", "content": 5}], {}, TypeError, ["messages[0].content"]),
    "a part that is not a mapping": ([user([IMAGE, "x"])], {}, TypeError, ["messages[0].content[1]", "mapping"]),
    "a text part without text": ([user([{"type": "text"}])], {}, ValueError, ["messages[0].content[0]", '"text"']),
    "a text part whose text is not a string":
        ([user([{"type": "text", "text": None}])], {}, TypeError, ["messages[0].content[0].text", "null"]),
    "roles as one string": ([user("x")], {"roles": "user"}, TypeError, ["roles", "'user'"]),
    "a role that is never optimised": ([user("x")], {"roles": ["user", "assistant"]}, ValueError, ["assistant"]),
    "an unknown mode": ([user("x")], {"mode": "huge"}, ValueError, ["mode", "'huge'"]),
    "a model that is not a string": ([user("x")], {"model": 4}, TypeError, ["model"]),
}


@pytest.mark.parametrize("messages, options, error, fragments", ERRORS.values(), ids=ERRORS.keys())
def test_bad_input_is_named_before_any_engine_starts(monkeypatch, messages, options, error, fragments):
    def no_engine():
        raise AssertionError("an engine was started for bad input")

    monkeypatch.setattr(engines, "shared_engine", no_engine)
    with pytest.raises(error) as raised:
        optimize_messages(messages, **options)
    for fragment in fragments:
        assert fragment in str(raised.value)


def test_without_an_engine_one_is_built_on_first_need_and_reused(monkeypatch):
    monkeypatch.setattr(FakeEngine, "built", 0)
    monkeypatch.setattr(engines, "load_engine_class", lambda: FakeEngine)
    monkeypatch.setattr(engines, "_shared", None)
    assert kvr.optimize_messages([{"role": "assistant", "content": "tamam"}])["reports"] == []
    assert FakeEngine.built == 0
    first = kvr.optimize_messages([user("bir")])
    second = kvr.optimize_messages([user("iki")], mode="min")
    assert FakeEngine.built == 1
    assert (first["messages"][0]["content"], second["messages"][0]["content"]) == ("mid:BIR", "min:IKI")
