"""apply_regex_pipeline: rule groups applied in dict order, then whitespace folded."""
import re
import types

import pytest

import kvr.core


@pytest.fixture
def pipeline(engine_class):
    """The method called unbound: it reads no engine attribute."""
    return lambda sentence, patterns: engine_class.apply_regex_pipeline(object(), sentence, patterns)


def groups(*rules):
    """A patterns dict of (pattern, replace) pairs, named in insertion order."""
    return {f"group{index}": {"pattern": pattern, "replace": replace} for index, (pattern, replace) in enumerate(rules)}


class RecordingGroup(dict):
    """A group that logs the keys it is subscripted with."""

    def __init__(self, reads, **entries):
        super().__init__(entries)
        self.reads = reads

    def __getitem__(self, key):
        self.reads.append(key)
        return super().__getitem__(key)


@pytest.mark.parametrize(
    "rules, sentence, expected",
    [
        ([(r"\b(lütfen|acaba)\b", "")], "lütfen bana yardım et acaba", "bana yardım et"),
        ([("çok ", ""), ("bu güzel", "güzel")], "bu çok güzel", "güzel"),
        ([("bu güzel", "güzel"), ("çok ", "")], "bu çok güzel", "bu güzel"),
        # The first rewrite leaves two spaces, so the second group no longer matches.
        ([("çok", ""), ("bu güzel", "güzel")], "bu çok güzel", "bu güzel"),
        ([(r"(\w+)miş\b", r"\1")], "o gelmiş", "o gel"),
        ([("MERHABA", "selam")], "merhaba dünya", "selam dünya"),
        ([("istiyorum", "X")], "ıstıyorum İSTİYORUM", "X X"),
        ([(r"(x)?b", r"[\1]")], "abc", "a[]c"),
        ([], "  a   b  ", "a b"),
        ([], "\ta\n\n b\r\n", "a b"),
        ([("", "-")], "ab", "-a-b-"),
        ([(".*", "")], "her şey silinir", ""),
        ([(r"\s", "")], "   ", ""),
    ],
    ids=[
        "word-boundary-alternation",
        "groups-in-order",
        "groups-in-other-order",
        "earlier-group-changes-later-match",
        "backreference",
        "ignore-case-ascii",
        "ignore-case-dotless-and-dotted-i",
        "unmatched-group-is-empty",
        "no-groups-folds-whitespace",
        "all-whitespace-kinds-folded",
        "empty-match-everywhere",
        "rewrite-deletes-everything",
        "only-whitespace-left",
    ],
)
def test_rewrites(pipeline, rules, sentence, expected):
    assert pipeline(sentence, groups(*rules)) == expected


def test_groups_follow_dict_order_not_key_order(pipeline):
    patterns = {
        "zz_first": {"pattern": "çok ", "replace": ""},
        "aa_second": {"pattern": "bu güzel", "replace": "güzel"},
    }
    assert pipeline("bu çok güzel", patterns) == "güzel"
    assert pipeline("bu çok güzel", dict(reversed(patterns.items()))) == "bu güzel"


@pytest.mark.parametrize(
    "patterns",
    [{"broken": None}, {"broken": "text"}, {"broken": {}}, {"broken": {"pattern": "("}}, {"broken": 7}],
    ids=["none", "str", "no-keys", "bad-pattern-no-replace", "number"],
)
def test_empty_sentence_ignores_the_groups(pipeline, patterns):
    assert pipeline("", patterns) == ""


@pytest.mark.parametrize(
    "group, error",
    [
        ({}, KeyError("pattern")),
        ({"replace": "x"}, KeyError("pattern")),
        ({"pattern": "a"}, KeyError("replace")),
        ("pattern", TypeError),
        (["pattern", "replace"], TypeError),
        (3, TypeError),
        (None, TypeError),
        ({"pattern": "(", "replace": ""}, re.error),
        ({"pattern": "(a)", "replace": r"\2"}, re.error),
        ({"pattern": 5, "replace": ""}, TypeError),
        ({"pattern": "a", "replace": None}, TypeError),
    ],
    ids=[
        "no-keys-reads-pattern-first",
        "no-pattern",
        "no-replace",
        "str-group",
        "list-group",
        "number-group",
        "none-group",
        "bad-pattern",
        "bad-template",
        "non-str-pattern",
        "non-str-replace",
    ],
)
def test_faulty_group_raises(pipeline, group, error):
    expected_type = error if isinstance(error, type) else type(error)
    with pytest.raises(expected_type) as raised:
        pipeline("a metin", {"fine": {"pattern": "metin", "replace": "yazı"}, "faulty": group})
    if not isinstance(error, type):
        assert raised.value.args == error.args


def test_first_faulty_group_ends_the_call(pipeline):
    reads = []
    patterns = {
        "faulty": {"pattern": "(", "replace": ""},
        "never_read": RecordingGroup(reads, pattern="a", replace="b"),
    }
    with pytest.raises(re.error):
        pipeline("abc", patterns)
    assert reads == []


def test_pattern_is_read_before_replace(pipeline):
    reads = []
    pipeline("abc", {"group": RecordingGroup(reads, pattern="b", replace="x")})
    assert reads == ["pattern", "replace"]


def test_patterns_growing_during_the_walk_raise(pipeline):
    patterns = {}

    class GrowingGroup(dict):
        def __getitem__(self, key):
            patterns["late"] = {"pattern": "a", "replace": "b"}
            return super().__getitem__(key)

    patterns["growing"] = GrowingGroup(pattern="x", replace="y")
    with pytest.raises(RuntimeError, match="changed size during iteration"):
        pipeline("x", patterns)


def test_groups_are_read_again_on_every_call(pipeline):
    patterns = groups(("dünya", "evren"))
    assert pipeline("merhaba dünya", patterns) == "merhaba evren"
    patterns["group0"]["replace"] = "alem"
    assert pipeline("merhaba dünya", patterns) == "merhaba alem"


def test_substitutions_go_through_the_module_namespace(pipeline, monkeypatch):
    calls = []
    ignore_case_flag = object()  # only the re seen through kvr.core hands this out

    def recording_sub(pattern, replacement, text, **keywords):
        calls.append((pattern, replacement, text, keywords))
        flags = re.IGNORECASE if keywords.get("flags") is ignore_case_flag else 0
        return re.sub(pattern, replacement, text, flags=flags)

    monkeypatch.setattr(kvr.core, "re", types.SimpleNamespace(sub=recording_sub, IGNORECASE=ignore_case_flag))
    result = pipeline("Lütfen  BANA yardım", groups(("lütfen", ""), ("bana", "bize")))

    assert result == "bize yardım"
    assert calls == [
        ("lütfen", "", "Lütfen  BANA yardım", {"flags": ignore_case_flag}),
        ("bana", "bize", "  BANA yardım", {"flags": ignore_case_flag}),
        (r"\s+", " ", "  bize yardım", {}),
    ]


REAL_RULE_SENTENCES = [
    "Merhaba, bana bu metni özetler misin?",
    "selam   dünya,  nasılsın ",
    "Bu cümlede merhaba ortada geçiyor.",
    "Lütfen kodu kontrol et.",
]


def apply_groups_one_by_one(sentence, patterns):
    """Python's re applying each group in turn: the oracle for the real rule groups."""
    for group in patterns.values():
        sentence = re.sub(group["pattern"], group["replace"], sentence, flags=re.IGNORECASE)
    return re.sub(r"\s+", " ", sentence).strip()


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
def test_real_rule_groups_apply_in_file_order(engine, mode):
    patterns = engine.patterns_map[mode]
    expected = [apply_groups_one_by_one(sentence, patterns) for sentence in REAL_RULE_SENTENCES]
    # The rules must rewrite some sentence, or the comparison shows nothing.
    assert expected != [re.sub(r"\s+", " ", sentence).strip() for sentence in REAL_RULE_SENTENCES]
    assert [engine.apply_regex_pipeline(sentence, patterns) for sentence in REAL_RULE_SENTENCES] == expected
