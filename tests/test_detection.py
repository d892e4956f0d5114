"""is_turkish_prompt: foreign marker words, Turkish letters, the engine's
core words and Turkish suffixes, in that order."""

import re
import types

import pytest

import kvr.core

# The core words of the worked examples (the real rule data differs and grows).
EXAMPLE_CORE = frozenset({"merhaba", "bir", "ve", "bu", "mü", "o"})

SUFFIX_PATTERNS = [
    r"\w+(?:sini|sunu|isini|sunu|ini|unu|imi|umi|imizi|inizi)\b",
    r"\w+(?:larim|lerim|larin|lerin|lari|leri)\b",
    r"\w+(?:meyi|mayi|meye|maya|maci|meci)\b",
    r"\w+(?:yacag|yeceg|acag|eceg|ecek|acak)\w*\b",
    r"\w+(?:iyor|uyor|iyor|uyor|yorum|yoruz|uyo|iyo)\w*\b",
    r"\w+(?:madim|medim|dim|dim|tik|tik|dik|duk|niz|niz)\b",
    r"\w+(?:dum|tum|dim|tim|duk|tuk|dunuz|tunuz)\b",
    r"\w+(?:mek|mak|meli|mali)\b",
    r"\w+(?:uruz|uruz|eriz|ariz)\b",
    r"\w+(?:ledi|ladi|lemiş|lamış|ler|lar)\b",
]
SUFFIX_PATTERN = "|".join(SUFFIX_PATTERNS)

TURKISH_LETTERS = "ÇçĞğİıŞş"


class StrSubclass(str):
    pass


@pytest.fixture
def detect(engine_class):
    """is_turkish_prompt on a stand-in engine that has only core_turkish_words."""
    def detect(text, core=EXAMPLE_CORE):
        holder = types.SimpleNamespace(core_turkish_words=set(core))
        return engine_class.is_turkish_prompt(holder, text)
    return detect


@pytest.mark.parametrize("text, expected", [
    ("", False),
    ("   \n\t", False),
    ("?!...", False),
    # marker words decide before anything Turkish
    ("Please translate this: Merhaba dünya", False),
    ("Bu metni özetle the end", False),
    ("Tamam der misin", False),
    ("DİE KATZE", False),  # 'İ' lower-cases to a plain 'i': "die"
    ("Ich bin müde", False),
    ("Make it popular", False),  # mended: 'popular' ends like "-lar"
    # Turkish letters
    ("Lütfen şu metni özetle", True),
    ("İstanbul", True),
    ("ISTANBUL", False),
    # core words: longer than two code points, or one of the short words
    ("Merhaba dunya", True),
    ("mü", True),
    ("O", True),
    ("ve bu", False),
    # suffixes
    ("geliyorum", True),
    ("kitaplari", True),
    ("yapacagim", True),
    ("gelmek", True),
    ("lari", False),  # a suffix needs a stem before it
])
def test_worked_examples(detect, text, expected):
    assert detect(text) is expected


@pytest.mark.parametrize("word, is_marker", [
    ("THE", True),
    ("The.", True),
    ("(für)", True),
    ("Please,", True),
    ("A)", True),  # also an option label: such Turkish prompts go unchanged
    ("it", True),
    ("together", False),
    ("andere", False),
    ("e-mail", False),
    ("fu\u0308r", False),  # the combining diaeresis is no word character: "fur"
])
def test_marker_words_count_only_as_whole_clean_words(detect, word, is_marker):
    # "çalış" makes the prompt Turkish unless a marker word stops it first.
    assert detect(f"{word} çalış") is not is_marker


@pytest.mark.parametrize("letter", list(TURKISH_LETTERS))
def test_each_turkish_letter_alone_makes_a_prompt_turkish(detect, letter):
    assert detect(letter) is True


@pytest.mark.parametrize("text", ["ö", "Ü", "Ürün ödül", "Öl"])
def test_o_and_u_with_diaeresis_are_not_turkish_letters(detect, text):
    assert detect(text) is False


@pytest.mark.parametrize("core, text, expected", [
    ({"öz"}, "öz", False),  # two code points, though four bytes of UTF-8
    ({"söz"}, "söz", True),
    (EXAMPLE_CORE, "mi", False),  # a short word counts only when the core list has it
    ({"mi", "ne", "da", "de", "mu"}, "mi ne", True),
    ({"ab"}, "ab", False),
    (set(), "merhaba", False),
])
def test_core_words_count_by_length_or_as_short_words(detect, core, text, expected):
    assert detect(text, core) is expected


@pytest.mark.parametrize("word", [
    "arabasini", "kitaplarim", "gelmeyi", "yapacagiz", "okuyorsun",
    "yapmadim", "okudum", "gelmeli", "okuruz", "gezdiler",
])
def test_each_suffix_pattern_marks_a_word(detect, word):
    assert detect(f"kalem {word} defter") is True


def test_core_words_are_read_at_every_call_and_left_unchanged(engine_class):
    holder = types.SimpleNamespace(core_turkish_words={"ev"})
    assert engine_class.is_turkish_prompt(holder, "kitap") is False
    holder.core_turkish_words = {"kitap", "ev"}
    assert engine_class.is_turkish_prompt(holder, "kitap") is True
    assert holder.core_turkish_words == {"kitap", "ev"}


@pytest.mark.parametrize("core, outcome", [
    (["kitap"], True),
    (frozenset({"kitap"}), True),
    ({"kitap": 1}, True),
    (None, TypeError),
    (42, TypeError),
])
def test_core_words_may_be_any_iterable(engine_class, core, outcome):
    holder = types.SimpleNamespace(core_turkish_words=core)
    if outcome is TypeError:
        with pytest.raises(TypeError):
            engine_class.is_turkish_prompt(holder, "kitap")
    else:
        assert engine_class.is_turkish_prompt(holder, "kitap") is outcome


def test_a_missing_core_word_list_raises(engine_class):
    with pytest.raises(AttributeError):
        engine_class.is_turkish_prompt(types.SimpleNamespace(), "kitap")


# Short English and German prompts, each with a word that on its own passes for
# Turkish through a suffix ("popular" ends like "-lar").
FOREIGN_PROMPTS = [
    ("Make it popular", "popular"),
    ("Refactor this controller to use dependency injection.", "controller"),
    ("Create a scheduler that runs jobs every minute.", "scheduler"),
    ("How do solar panels work?", "solar"),
    ("Describe a particular moment of joy.", "particular"),
    ("Is this a regular expression?", "regular"),
    ("Are these two shapes similar?", "similar"),
    ("Explain cellular respiration.", "cellular"),
    ("Which compiler should I use?", "compiler"),
    ("Write an error handler in Go.", "handler"),
    ("Find similar songs.", "similar"),
    ("Is regular exercise enough?", "regular"),
    ("Is cellular better than wifi?", "cellular"),
    ("Wie funktioniert ein Scheduler?", "scheduler"),
    ("Erkläre mir den Compiler.", "compiler"),
    ("Wir brauchen einen neuen Controller.", "controller"),
    ("Implement a circular buffer in C.", "circular"),  # only the article tells
    ("Design a modular kitchen layout.", "modular"),
    ("Keep it similar.", "similar"),
]

TURKISH_PROMPTS = [
    "lutfen su metni ozetle",
    "bu isi yarin bitirebilir misin",
    "kodu neden calismiyor",
    "bana bir hikaye yazar misin",
    "Excel dosyasini Python ile nasil okurum",
    "Python'da liste nasıl sıralanır?",
    "Docker container nasıl durdurulur?",
    "React'te useEffect ne zaman çalışır?",
    "Bu fonksiyon neden None döndürüyor?",
    "Merhaba, nasılsın?",
    "bu hatayi nasil cozerim: cannot read property of undefined",  # a quoted English error
    "Backend'de rate limiting nasıl implement edilir?",  # an English verb used with etmek
    # English terms of the trade standing alone
    "LinkedIn profilimdeki headline ve about kısmını daha catchy hale getirir misin?",
    "Remote ekip için async communication best practice'leri neler?",
]


@pytest.mark.parametrize("prompt, suffix_bait", FOREIGN_PROMPTS)
def test_short_foreign_prompts_are_not_turkish(engine, prompt, suffix_bait):
    assert engine.is_turkish_prompt(suffix_bait) is True  # the word alone would pass
    assert engine.is_turkish_prompt(prompt) is False


@pytest.mark.parametrize("prompt", TURKISH_PROMPTS)
def test_turkish_prompts_stay_turkish(engine, prompt):
    assert engine.is_turkish_prompt(prompt) is True


@pytest.mark.parametrize("call, outcome", [
    (lambda e: e.is_turkish_prompt("İstanbul"), True),
    (lambda e: e.is_turkish_prompt(text="İstanbul"), True),
    (lambda e: e.is_turkish_prompt(StrSubclass("İstanbul")), TypeError),
    (lambda e: e.is_turkish_prompt(None), TypeError),
])
def test_text_by_position_or_name_and_only_an_exact_str(engine, call, outcome):
    if outcome is TypeError:
        with pytest.raises(TypeError):
            call(engine)
    else:
        assert call(engine) is outcome


class RecordingRe:
    """Stands in for kvr.core.re: records the calls and hands them to the real re."""

    def __init__(self):
        self.calls = []
        self.IGNORECASE = int(re.IGNORECASE)  # an object of its own, unlike re.IGNORECASE

    def _recorded(name):
        def call(self, *args, **kwargs):
            self.calls.append((name, args, kwargs))
            return getattr(re, name)(*args, **kwargs)
        return call

    sub = _recorded("sub")
    split = _recorded("split")
    match = _recorded("match")


def test_re_is_called_through_the_module_namespace(detect, monkeypatch):
    assert detect("Kalem, DEFTER!") is False  # a call first: nothing of it may be kept
    recorder = RecordingRe()
    monkeypatch.setattr(kvr.core, "re", recorder)

    assert detect("Kalem, DEFTER!") is False

    subs = [call for call in recorder.calls if call[0] == "sub"]
    assert subs == [("sub", (r"[^\w]", "", "kalem,"), {}), ("sub", (r"[^\w]", "", "defter!"), {})]
    matches = [call for call in recorder.calls if call[0] == "match"]
    assert sorted(args[1] for _, args, _ in matches) == ["defter", "kalem"]
    for _, args, kwargs in matches:
        assert args[0] == SUFFIX_PATTERN and len(args[0]) == 428
        assert args[2] is recorder.IGNORECASE and kwargs == {}
    assert len(recorder.calls) == 4
