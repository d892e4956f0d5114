"""Model names to encodings, token counting and the savings record."""

import math
import types

import pytest
import tiktoken

import kvr.core
from kvr.core import KavroRudizEvaro

TEXT = "Lütfen bu metni kısaca özetler misin? Teşekkürler."


@pytest.mark.parametrize("model_name, encoding", [
    (None, "o200k_base"),
    ("", "o200k_base"),
    ("GPT-4o", "o200k_base"),
    (" gpt-4-turbo ", "cl100k_base"),
    ("gpt-4o-mini", "o200k_base"),
    ("gpt-4o-2024-08-06", "cl100k_base"),  # no prefix matching
    ("gpt-4-0613", "cl100k_base"),
    ("gpt-3.5-turbo-16k", "cl100k_base"),
    ("   ", "cl100k_base"),  # not missing, so the default model is not used
])
def test_encoding_names(engine, model_name, encoding):
    assert engine._get_encoding_name(model_name) == encoding


def test_a_missing_name_uses_the_default_model_as_given():
    holder = types.SimpleNamespace(default_model=" GPT-4O-MINI ", model_encoding_map={"gpt-4o-mini": "o200k_base"})
    assert KavroRudizEvaro._get_encoding_name(holder, None) == "o200k_base"
    holder.default_model = "claude"
    assert KavroRudizEvaro._get_encoding_name(holder, "") == "cl100k_base"


@pytest.mark.parametrize("model", [None, "gpt-4o", "gpt-4", "unknown-model"])
def test_counts_are_tiktokens_own(engine, model):
    encoding = tiktoken.get_encoding(engine._get_encoding_name(model))
    assert engine.count_tokens(TEXT, model) == len(encoding.encode(TEXT))
    assert engine.count_tokens("  \n ", model) == len(encoding.encode("  \n "))


class FakeTiktoken:
    """Fails for the encodings in `broken`, or in encode for those in `broken_encode`."""

    def __init__(self, broken=(), broken_encode=(), error=ValueError):
        self.broken, self.broken_encode, self.error, self.requests = broken, broken_encode, error, []

    def get_encoding(self, name):
        self.requests.append(name)
        if name in self.broken:
            raise self.error(name)
        fake = self

        class Encoding:
            def encode(self, text, **options):
                if name in fake.broken_encode:
                    raise fake.error(name)
                return [name] * (3 if name == "cl100k_base" else 5)

        return Encoding()


@pytest.fixture
def fake_tiktoken(monkeypatch):
    def install(**failures):
        fake = FakeTiktoken(**failures)
        monkeypatch.setattr(kvr.core, "tiktoken", fake)
        return fake
    return install


def test_the_empty_text_is_never_encoded(engine, fake_tiktoken):
    fake = fake_tiktoken(broken=("o200k_base", "cl100k_base"))
    assert engine.count_tokens("", "no-such-model") == 0
    assert fake.requests == []


@pytest.mark.parametrize("failures, count, requests", [
    ({}, 5, ["o200k_base"]),
    ({"broken": ("o200k_base",)}, 3, ["o200k_base", "cl100k_base"]),
    ({"broken_encode": ("o200k_base",)}, 3, ["o200k_base", "cl100k_base"]),
])
def test_one_silent_retry_under_cl100k(engine, fake_tiktoken, failures, count, requests):
    fake = fake_tiktoken(**failures)
    assert engine.count_tokens(TEXT) == count
    assert fake.requests == requests


def test_the_retry_happens_for_cl100k_too_and_its_failure_propagates(engine, fake_tiktoken):
    fake = fake_tiktoken(broken=("cl100k_base",))
    with pytest.raises(ValueError, match="cl100k_base"):
        engine.count_tokens(TEXT, "gpt-4")
    assert fake.requests == ["cl100k_base", "cl100k_base"]


def test_an_interrupt_is_not_retried(engine, fake_tiktoken):
    fake = fake_tiktoken(broken=("o200k_base",), error=KeyboardInterrupt)
    with pytest.raises(KeyboardInterrupt):
        engine.count_tokens(TEXT)
    assert fake.requests == ["o200k_base"]


SPECIAL_TEXT = "Tokenizer <|endoftext|> ve <|im_start|>, <|fim_prefix|> ile <|endofprompt|> nedir?"


def ordinary_count(encoding_name, text):
    return len(tiktoken.get_encoding(encoding_name).encode(text, disallowed_special=()))


class WithoutO200k:
    """The real tiktoken, except that o200k_base cannot be had: counts go through the retry."""

    @staticmethod
    def get_encoding(name):
        if name == "o200k_base":
            raise ValueError(name)
        return tiktoken.get_encoding(name)


@pytest.mark.parametrize("model, encoding_name", [("gpt-4o", "o200k_base"), ("gpt-4", "cl100k_base")])
def test_special_token_text_counts_as_ordinary_text(engine, model, encoding_name):
    # The APIs bill such text as the characters it is; tiktoken refuses it by default.
    assert engine.count_tokens(SPECIAL_TEXT, model) == ordinary_count(encoding_name, SPECIAL_TEXT)


def test_special_token_text_counts_through_the_retry(engine, monkeypatch):
    monkeypatch.setattr(kvr.core, "tiktoken", WithoutO200k)
    assert engine.count_tokens(SPECIAL_TEXT, "gpt-4o") == ordinary_count("cl100k_base", SPECIAL_TEXT)


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
def test_a_prompt_about_special_tokens_is_processed(engine, mode):
    prompt = "Merhaba, <|endoftext|> ve <|im_start|> özel tokenleri ne işe yarar, açıklar mısın?"
    report = engine.optimize_prompt(prompt, mode)
    assert report["status"] == "processed"
    metrics = report["metrics"]
    assert metrics["raw_tokens"] == ordinary_count("o200k_base", prompt)
    assert metrics["optimized_tokens"] == ordinary_count("o200k_base", report["optimized_text"])
    assert "<|endoftext|>" in report["optimized_text"] and "<|im_start|>" in report["optimized_text"]


def savings_with_counts(raw_tokens, optimized_tokens):
    """calculate_savings with a count_tokens stub that returns the given counts."""
    counts = {"raw": raw_tokens, "optimized": optimized_tokens}
    holder = types.SimpleNamespace(count_tokens=lambda text, model_name=None: counts[text])
    return KavroRudizEvaro.calculate_savings(holder, "raw", "optimized")


@pytest.mark.parametrize("raw_tokens, optimized_tokens, percentage", [
    (120, 85, 29.17),
    (3, 2, 33.33),
    (6, 5, 16.67),
    (160, 137, 14.37),  # multiplying first would give 14.375 and round to 14.38
    (160, 111, 30.63),  # multiplying first would give 30.625 and round to 30.62
    (800, 799, 0.12),  # exact tie, to even
    (800, 797, 0.38),
    (8, 7, 12.5),
    (1, 0, 100.0),
    (5, 5, 0.0),
    (10, 12, -20.0),
    (0, 0, 0.0),
    (0, 4, 0.0),
])
def test_savings_record(raw_tokens, optimized_tokens, percentage):
    record = savings_with_counts(raw_tokens, optimized_tokens)
    assert list(record) == ["raw_tokens", "optimized_tokens", "saved_tokens", "savings_percentage"]
    assert record["raw_tokens"] == raw_tokens and record["optimized_tokens"] == optimized_tokens
    assert record["saved_tokens"] == raw_tokens - optimized_tokens
    assert type(record["savings_percentage"]) is float
    assert record["savings_percentage"] == percentage
    assert math.copysign(1, record["savings_percentage"]) == math.copysign(1, percentage)


def test_a_tiny_negative_saving_rounds_to_negative_zero():
    percentage = savings_with_counts(200001, 200002)["savings_percentage"]
    assert percentage == 0.0 and math.copysign(1, percentage) == -1.0
    assert repr(percentage) == "-0.0"


def test_savings_of_real_texts(engine):
    record = engine.calculate_savings(TEXT, "Metni özetle.", "gpt-4")
    encoding = tiktoken.get_encoding("cl100k_base")
    raw, optimized = len(encoding.encode(TEXT)), len(encoding.encode("Metni özetle."))
    assert record == {"raw_tokens": raw, "optimized_tokens": optimized, "saved_tokens": raw - optimized,
                      "savings_percentage": round((raw - optimized) / raw * 100, 2)}


def test_a_failing_first_count_stops_the_calculation():
    calls = []

    def count_tokens(text, model_name=None):
        calls.append(text)
        raise RuntimeError("encoder down")

    with pytest.raises(RuntimeError):
        KavroRudizEvaro.calculate_savings(types.SimpleNamespace(count_tokens=count_tokens), "raw", "optimized")
    assert calls == ["raw"]
