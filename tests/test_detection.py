"""is_turkish_prompt: the evidence of every word, weighed, so that no single word
decides. Rows name the signal that decides them."""

import re
import types

import pytest

import kvr.core

# A small vocabulary for the stand-in engine: the rule data's real lists are far larger.
CORE = frozenset({"merhaba", "metni", "kitap", "tamam", "dunya", "treni", "panel"})
DETECTION = {
    "turkish_function": {"bu", "nedir", "nasıl", "için", "misin", "ve"},
    "foreign_function": {"the", "and", "of", "please", "for", "die", "und", "ich", "bin"},
    "foreign_common": {"popular", "solar", "installers", "nearby", "translate", "this", "end", "katze", "müde"},
    "turkic": {"xahiş", "hansı"},
    "suffix_lookalikes": {"similar", "regular"},
}


class StrSubclass(str):
    pass


def stand_in(core=CORE, detection=None):
    lists = {name: set(words) for name, words in (detection or DETECTION).items()}
    return types.SimpleNamespace(core_turkish_words=set(core), detection_words=lists, language_arbiter=None)


@pytest.fixture
def detect(engine_class):
    def detect(text, engine=None):
        return engine_class.is_turkish_prompt(engine or stand_in(), text)
    return detect


@pytest.mark.parametrize("text, expected", [
    pytest.param("", False, id="empty"),
    pytest.param("   \n\t", False, id="blank"),
    pytest.param("?!...", False, id="no-words"),
    pytest.param("12 345 a) b)", False, id="numbers-and-labels-say-nothing"),
    pytest.param("Merhaba dunya", True, id="core-words"),
    pytest.param("ISTANBUL", False, id="an-acronym-says-nothing"),
    pytest.param("ŞİMDİ ÇALIŞ", True, id="a-text-in-capitals-is-weighed"),
    pytest.param("Lütfen şu metni özetle", True, id="core-word-and-turkish-letters"),
    pytest.param("geliyorum kitaplari", True, id="turkish-endings"),
    pytest.param("lari", False, id="an-ending-needs-a-stem"),
    pytest.param("similar regular", False, id="suffix-lookalikes-say-nothing"),
    pytest.param("Please translate this: Merhaba dunya", False, id="foreign-function-words-weigh-more"),
    pytest.param("Bu metni özetle the end", True, id="three-turkish-words-against-two-english"),
    pytest.param("Tamam der misin", True, id="der-is-also-a-turkish-verb"),
    pytest.param("DİE KATZE", False, id="german-in-capitals"),
    pytest.param("Ich bin müde", False, id="german-function-words"),
    pytest.param("Popular solar panel installers nearby", False, id="english-common-words-outweigh-one-turkish"),
    pytest.param("Ankara'ya nasıl giderim", True, id="apostrophe-suffix"),
    pytest.param("Best kebab in Kadıköy", False, id="a-name-is-no-evidence"),
    pytest.param("Kadıköy'de kebab nerede", True, id="but-its-turkish-suffix-is"),
    pytest.param("Prompt engineering nedir?", True, id="a-tie-with-turkish-function-words"),
    pytest.param("Xahiş edirəm, hansı kitab?", False, id="azerbaijani-schwa-and-words"),
    pytest.param("Qatar bileti bitdi", False, id="azerbaijani-q-and-past-tense"),
    pytest.param("x = y == 0", False, id="code-operators"),
])
def test_weighing(detect, text, expected):
    assert detect(text) is expected


def test_the_lists_are_read_at_every_call_and_left_unchanged(engine_class):
    engine = stand_in()
    assert engine_class.is_turkish_prompt(engine, "kalem defter") is False
    engine.core_turkish_words = {"kalem", "defter"}
    assert engine_class.is_turkish_prompt(engine, "kalem defter") is True
    engine.detection_words["foreign_function"] |= {"kalem", "defter"}
    assert engine_class.is_turkish_prompt(engine, "kalem defter") is False
    assert engine.core_turkish_words == {"kalem", "defter"}


@pytest.mark.parametrize("core, outcome", [
    (["kitap", "metni"], True),
    (frozenset({"kitap", "metni"}), True),
    ({"kitap": 1, "metni": 2}, True),
    (None, TypeError),
    (42, TypeError),
])
def test_core_words_may_be_any_iterable(engine_class, core, outcome):
    engine = stand_in()
    engine.core_turkish_words = core
    if outcome is TypeError:
        with pytest.raises(TypeError):
            engine_class.is_turkish_prompt(engine, "kitap metni")
    else:
        assert engine_class.is_turkish_prompt(engine, "kitap metni") is outcome


@pytest.mark.parametrize("attribute", ["core_turkish_words", "detection_words"])
def test_a_missing_word_list_raises(engine_class, attribute):
    engine = stand_in()
    delattr(engine, attribute)
    with pytest.raises(AttributeError):
        engine_class.is_turkish_prompt(engine, "kitap")


def test_fewer_detection_lists_weigh_with_what_is_there(engine_class):
    engine = stand_in(detection={"foreign_function": {"the"}})
    assert engine_class.is_turkish_prompt(engine, "kitap metni tamam the") is True
    assert engine_class.is_turkish_prompt(engine, "the kitap") is False


# The real rule data, on both sides. Each row: a prompt and the signal that decides it.
NOT_TURKISH = [
    ("Make it popular", "english function words"),
    ("Wine cellar humidity levels", "english common words, no function word"),
    ("Classic dry martini recipe", "english common words"),
    ("Build muscular legs at home.", "english common words"),
    ("Refactor this controller to use dependency injection.", "english"),
    ("Is regular exercise enough?", "english"),
    ("Best fish restaurants in Kadıköy", "a name is no evidence"),
    ("Summarize Atatürk's reforms", "a name, and the english 's"),
    ("Zeitgenössische Künstler aus Istanbul", "german function word"),
    ("Wir brauchen einen neuen Controller.", "german"),
    ("Riassumi questo testo in poche righe.", "italian"),
    ("Precio del dólar hoy", "spanish"),
    ("Resuma este texto em três frases.", "portuguese"),
    ("Bu məqaləni üç cümlə ilə xülasə et.", "azerbaijani ə"),
    ("Qarabağ klubunun son oyunu hansı hesabla bitdi?", "azerbaijani words and q"),
    ("Sumqayıta qatar saatları", "azerbaijani q"),
    ("UPDATE kullanicilar SET aktif = 0 WHERE son_giris < NOW();", "sql keywords and operators"),
    ("ls -lar /usr/local/Cellar", "a path, and -lar alone is no word"),
    ("Bakıdan Qusara taksi", "the arbiter: a short query whose q alone decides nothing"),
    ("Qax rayonu turları", "the arbiter: few words, q and x"),
    ("Sabah Bakıda yağış olacaq?", "a word Turkish lacks, and nothing only Turkish has"),
    ("Bakı futbol klubları siyahısı", "an azerbaijani stem with an ending (siyahı-sı)"),
    ("Ölüdeniz paragliding Fethiye", "english -ing"),
    ("Bodrum nightlife in September", "english gh"),
    ("The file was not found. What does this error mean?", "an english error and question: nothing names it"),
    ("Çevir bu teksti rus dilinä.", "gagauz ä ending a word"),
    ("Gagauziyada kaç insan yaşêêr?", "gagauz ê beside a turkish letter"),
    ("Yantıq nasıl azırlana? Retseptini yazıñız", "crimean tatar ñ beside a turkish letter"),
    ("Python-da siyahını sıralamağın üç yolunu yaz", "azerbaijani case suffix after a hyphen"),
    ("5-ci sinif kitabi pdf", "azerbaijani ordinal after a hyphen"),
    ("hekime getmeliyem mi, boğazım ağrıyır", "azerbaijani 'must' typed without ə"),
    ("bu gun hekime danismaliyam", "azerbaijani 'must' typed in ascii"),
    ("Kompüter niye yavaş işleyir, ne etmek olar?", "azerbaijani -lAyIr typed without ə"),
    ("Nizami Gencevi kimdir", "kimdir is azerbaijani too: the arbiter"),
    ("bu metni ingilis diline tercume et ve qisalt", "ve is azerbaijani typed without ə: no turkish-only evidence"),
    ("hemcinin bu meseleni de izah et", "an azerbaijani word typed without ə"),
    ("kartof salatasi resepti", "an azerbaijani stem with an ending"),
    ("gezmeli yerler hansilardir", "an azerbaijani stem with a long ending"),
    ("doktora gitmaa laazım mı", "gagauz words against turkish ones"),
    ("evge nasil barmak kerek", "crimean tatar words typed in ascii"),
    ("Börek içine ne koyula?", "crimean tatar: a bare passive after its question word"),
    ("kompaniya için reklam yaz", "a russian word in -iya brings the arbiter in"),
    ("Ýaz bana bir hat", "turkmen ý, which no other language prompts come in writes"),
]

# Endings of the other Turkic languages that decide without the arbiter.
DECIDED_BY_AN_ENDING = [
    ("usta evi tikib bitirdi", "the converb -Ib: Turkish ends no word of its own in b"),
    ("dostumni doğum gününe çağır", "the accusative -nI after a consonant"),
    ("Sarma nasıl yapıla?", "a bare passive after nasıl, where Turkish says yapılır"),
    ("bu sözü ingilizceye tercume ele", "azerbaijani elə typed without ə, closing a request"),
    ("çok para kazanmaa için ne lazım", "gagauz's infinitive -mAA outweighs çok and için, which gagauz shares"),
]

# The rows the language arbiter decides: the rules alone would take them for Turkish.
DECIDED_BY_THE_ARBITER = [prompt for prompt, signal in NOT_TURKISH if signal.startswith("the arbiter")]

TURKISH = [
    ("lutfen su metni ozetle", "turkish typed without turkish letters"),
    ("kodu neden calismiyor", "endings"),
    ("kahve tarifi", "two core words"),
    ("hava durumu", "two core words"),
    ("Naber", "a turkish function word"),
    ("Docker container nasıl durdurulur?", "a function word against english terms"),
    ("Prompt engineering nedir?", "a function word against english terms"),
    ("Node.js'te event loop nedir?", "the suffix after an identifier"),
    ("Battle of the sexes teriminin anlamı ne?", "endings and function words against a title"),
    ("BIST 100 endeksi bugün ne oldu?", "the words around an acronym"),
    ("Bu SQL sorgusu neden yavaş? `SELECT * FROM Users WHERE Name = 'Ali';` Index eklemeli miyim?",
     "the code is cut out before detection"),
    ("Bir zahmet şu cümleyi çevirsene: The meeting has been postponed until further notice.",
     "the first sentence is plainly turkish"),
    ("Aşağıdaki soruyu cevaplayın.\na) Ankara\nb) İzmir\nc) Bursa\nd) Hepsi\nHangisi başkenttir?",
     "list labels are no evidence"),
    ("bu hatayi nasil cozerim: cannot read property of undefined", "function words against an error message"),
    ("docker compose up dediğimde bind: address already in use hatası alıyorum",
     "the present continuous against an english error message"),
    ("regex ile email doğrulama", "q and x weigh nothing: english writes them too"),
    ("ACİL İŞ LAZIM", "capitals: the arbiter gets İ as i"),
    ("jalapeño soslu tavuk tarifi", "ñ is spanish too: no word of another turkic language"),
    ("evde crêpe nasıl yapılır", "ê is french too: the arbiter is not asked"),
    ("ozetlermisin", "the question particle written onto its word"),
    ("chatgpt prompt örnekleri", "a turkish word with its ending closes the request"),
    ("bana string birleştirme örneği ver", "one english -ing against turkish words"),
    ("USB-A kablo önerisi", "a hyphen before a letter is no suffix"),
    ("check-in saatleri nedir", "a hyphen before a word is no suffix"),
    ("faturamı ödemek istiyorum", "-uram is azerbaijani only after a verb's -Ir"),
    ("Universität başvurusu için belge listesi", "ä in a german word beside turkish words"),
    ("depozitoyu geri alamadım", "a turkic stem before letters that are no ending"),
    ("kilometresi kaç lira", "a turkic word that begins a turkish one is no stem"),
    ("TypeError: Cannot read properties of null ne demek?", "an error message pasted after its name says nothing"),
    ("git push sırasında ECONNREFUSED: connection refused by the remote host hatası",
     "an error code before its message"),
    ("sayfayı yenile", "a -lA imperative after no question word is no bare passive"),
    ("karnın sağ tarafında ağrı", "a vowel dropped before -nIn (karın, karnın) is turkish"),
    ("matplotlib ile grafik çiz", "-lib is english, no converb"),
    ("bir beginner'a mixing anlatır mısın", "-nner is english, no gagauz ending"),
    ("cannot find module react-dom hatası", "an error message before the word that names it says nothing"),
    ("The requested URL was not found on this server hatası neden çıkar", "the same, a sentence of English"),
]


@pytest.mark.parametrize("prompt, signal", NOT_TURKISH, ids=[signal for _, signal in NOT_TURKISH])
def test_foreign_prompts_are_not_processed(engine, prompt, signal):
    assert engine.optimize_prompt(prompt, "min")["status"] in ("bypass_foreign_language", "bypass_protected_only")


@pytest.mark.parametrize("prompt, signal", TURKISH, ids=[signal for _, signal in TURKISH])
def test_turkish_prompts_are_processed(engine, prompt, signal):
    # "Naber" alone is a greeting the rules take whole: nothing is left, and the prompt comes back.
    assert engine.optimize_prompt(prompt, "min")["status"] in ("processed", "fallback_empty_prevented")


@pytest.mark.parametrize("prompt", DECIDED_BY_THE_ARBITER)
def test_without_an_arbiter_the_rules_alone_decide(engine, prompt, monkeypatch):
    assert engine.is_turkish_prompt(prompt) is False
    monkeypatch.setattr(engine, "language_arbiter", None)
    assert engine.is_turkish_prompt(prompt) is True


@pytest.mark.parametrize("prompt, signal", DECIDED_BY_AN_ENDING, ids=[signal for _, signal in DECIDED_BY_AN_ENDING])
def test_endings_of_other_turkic_languages_decide_without_the_arbiter(engine, prompt, signal, monkeypatch):
    monkeypatch.setattr(engine, "language_arbiter", None)
    assert engine.is_turkish_prompt(prompt) is False


def test_a_text_the_arbiter_cannot_take_is_decided_by_the_rules(engine):
    # lingua takes UTF-8, which has no lone surrogates.
    assert engine.is_turkish_prompt("Bakı futbol klubları \ud800") is True


@pytest.mark.parametrize("call, outcome", [
    (lambda e: e.is_turkish_prompt("İstanbul'da hava nasıl"), True),
    (lambda e: e.is_turkish_prompt(text="İstanbul'da hava nasıl"), True),
    (lambda e: e.is_turkish_prompt(StrSubclass("İstanbul")), TypeError),
    (lambda e: e.is_turkish_prompt(None), TypeError),
])
def test_text_by_position_or_name_and_only_an_exact_str(engine, call, outcome):
    if outcome is TypeError:
        with pytest.raises(TypeError):
            call(engine)
    else:
        assert call(engine) is outcome


def test_re_is_called_through_the_module_namespace(detect, monkeypatch):
    calls = []

    class RecordingRe:
        IGNORECASE = re.IGNORECASE

        def __getattr__(self, name):
            def call(*args, **kwargs):
                calls.append(name)
                return getattr(re, name)(*args, **kwargs)
            return call

    monkeypatch.setattr(kvr.core, "re", RecordingRe())
    assert detect("Ankara'ya geliyorum") is True
    assert "fullmatch" in calls  # the suffix after the apostrophe
