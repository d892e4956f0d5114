"""apply_pure_stopwords_filter: drops the words whose lower-case form is a stopword."""

import pytest

EXAMPLE_STOPWORDS = {"ve", "bir", "bu", "ile"}


class StrSubclass(str):
    pass


class SetSubclass(set):
    pass


@pytest.mark.parametrize("sentence, expected", [
    ("bu bir test ve deneme", "test deneme"),
    ("Bu Bir Test", "Test"),
    ("ILE test", "test"),
    pytest.param("İLE test", "test", id="mended:'İLE test'->'test'"),
    ("ve, bu", "ve,"),
    ("  x\ty\n\nz ", "x y z"),
    ("bu ve bir", ""),
    (" \t ", ""),
    ("", ""),
])
def test_filter_with_example_stopwords(engine, sentence, expected):
    result = engine.apply_pure_stopwords_filter(sentence, set(EXAMPLE_STOPWORDS))
    assert result == expected and type(result) is str


@pytest.mark.parametrize("sentence, stopwords, expected", [
    # the mend's purpose: a capitalised first word of a sentence
    ("İçin bunu yaptım", {"için", "ile"}, "bunu yaptım"),
    ("İle başlayan cümle", {"için", "ile"}, "başlayan cümle"),
    ("İLE", {"i\u0307le"}, "İLE"),  # no combining dot is made any more
    ("ve VE Ve", {"VE"}, "ve VE Ve"),  # upper-case entries never match
    ("ve\u200bbu test", {"ve", "bu"}, "ve\u200bbu test"),  # U+200B does not separate words
    ("ve\u00a0bu test", {"ve", "bu"}, "test"),  # but U+00A0 does
    (" a  b\tc ", set(), "a b c"),
    ("Işık ışık", {"ışık"}, "Işık"),  # 'I' lower-cases to 'i', as the host does
])
def test_filter_membership_of_the_lower_cased_word(engine, sentence, stopwords, expected):
    assert engine.apply_pure_stopwords_filter(sentence, stopwords) == expected


def test_filter_leaves_the_stopword_set_unchanged(engine):
    stopwords = {"ve", "bu"}
    engine.apply_pure_stopwords_filter("bu ve şu", stopwords)
    assert stopwords == {"ve", "bu"}


@pytest.mark.parametrize("call, outcome", [
    (lambda e: e.apply_pure_stopwords_filter("ve test", {"ve"}), "test"),
    (lambda e: e.apply_pure_stopwords_filter(sentence="ve test", stopwords_set={"ve"}), "test"),
    (lambda e: e.apply_pure_stopwords_filter(StrSubclass("ve test"), {"ve"}), TypeError),
    (lambda e: e.apply_pure_stopwords_filter(None, {"ve"}), TypeError),
    (lambda e: e.apply_pure_stopwords_filter("ve test", ["ve"]), TypeError),
    (lambda e: e.apply_pure_stopwords_filter("ve test", frozenset({"ve"})), TypeError),
    (lambda e: e.apply_pure_stopwords_filter("ve test", SetSubclass({"ve"})), TypeError),
    (lambda e: e.apply_pure_stopwords_filter("ve test", None), TypeError),
])
def test_arguments_by_position_or_name_and_only_exact_types(engine, call, outcome):
    if outcome is TypeError:
        with pytest.raises(TypeError):
            call(engine)
    else:
        assert call(engine) == outcome
