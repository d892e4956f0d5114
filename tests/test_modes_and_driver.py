"""Mode configuration and the optimisation driver's report, on every exit."""

import json
import math

import pytest
import tiktoken

from kvr.core import KavroRudizEvaro

REPORT_KEYS = ["status", "mode", "raw_text", "optimized_text", "metrics", "trace"]
METRICS_KEYS = ["raw_tokens", "optimized_tokens", "saved_tokens", "savings_percentage", "duration_ms"]
RECORD_KEYS = ["sentence_id", "step_0_raw", "step_1_normalized", "step_2_regex", "step_3_zeyrek",
               "step_4_stopwords"]


@pytest.mark.parametrize("mode, active, use_zeyrek", [
    ("min", "min", False), ("mid", "mid", True), ("max", "max", True),
    ("MIN", "mid", True), ("Max", "mid", True), (" min", "mid", True), ("", "mid", True), ("turbo", "mid", True),
])
def test_mode_configuration(engine, mode, active, use_zeyrek):
    config = engine.get_mode_configuration(mode)
    assert list(config) == ["active_mode", "stopwords", "patterns", "use_regex", "use_zeyrek", "use_stopwords"]
    assert config["active_mode"] == active
    assert config["stopwords"] is engine.stopwords_map[active]
    assert config["patterns"] is engine.patterns_map[active]
    assert (config["use_regex"], config["use_zeyrek"], config["use_stopwords"]) == (True, use_zeyrek, True)


def test_each_call_builds_a_new_configuration_sharing_the_engines_data(engine):
    first, second = engine.get_mode_configuration("max"), engine.get_mode_configuration("max")
    assert first is not second and first["stopwords"] is second["stopwords"]


class Scripted(KavroRudizEvaro):
    """An engine whose stages are simple stand-ins, to drive the driver's paths."""

    def __init__(self, drop=(), turkish=True):
        self.stopwords_map = {"min": {"x"}, "mid": {"x"}, "max": {"x"}}
        self.patterns_map = {"min": {}, "mid": {"g": {}}, "max": {"g": {}}}
        self.drop, self.turkish, self.calls = set(drop), turkish, []

    def is_turkish_prompt(self, text):
        self.calls.append("detect")
        return self.turkish

    def normalize_sentence(self, sentence):
        return sentence.lower()

    def apply_regex_pipeline(self, sentence, patterns_dict):
        return sentence + " +r"

    def apply_zeyrek_lemmatizer(self, cleaned_text, stopwords_set):
        return cleaned_text + " +z"

    def apply_pure_stopwords_filter(self, sentence, stopwords_set):
        return "  " if sentence.split()[0].strip(".?!") in self.drop else sentence

    def count_tokens(self, text, model_name=None):
        return len(text) // 4

    def calculate_savings(self, raw_text, optimized_text, model_name=None):
        # A token for every four characters, and the stages' marks cost nothing.
        self.calls.append(("savings", raw_text, optimized_text, model_name))
        raw, optimized = len(raw_text) // 4, len(optimized_text.replace(" +r", "").replace(" +z", "")) // 4
        return {"raw_tokens": raw, "optimized_tokens": optimized, "saved_tokens": raw - optimized,
                "savings_percentage": 0.0}


def check_report_shape(report):
    assert list(report) == REPORT_KEYS
    assert list(report["trace"]) == ["is_turkish", "sentence_steps"]
    for number, record in enumerate(report["trace"]["sentence_steps"], 1):
        assert list(record) == RECORD_KEYS and record["sentence_id"] == number
    if report["metrics"]:
        assert list(report["metrics"]) == METRICS_KEYS
        duration = report["metrics"]["duration_ms"]
        assert type(duration) is float and duration >= 0 and round(duration, 2) == duration


@pytest.mark.parametrize("prompt", ["", " \t\n  "])
def test_blank_prompts_return_at_once(prompt):
    engine = Scripted()
    report = engine.optimize_prompt(prompt, "whatever")
    check_report_shape(report)
    assert report == {"status": "empty_input", "mode": "whatever", "raw_text": prompt, "optimized_text": prompt,
                      "metrics": {}, "trace": {"is_turkish": True, "sentence_steps": []}}
    assert engine.calls == []


def test_a_foreign_prompt_passes_through_with_metrics():
    engine = Scripted(turkish=False)
    report = engine.optimize_prompt("Hello there.", "MAX", "gpt-4")
    check_report_shape(report)
    assert (report["status"], report["mode"], report["optimized_text"]) == \
        ("bypass_foreign_language", "mid", "Hello there.")
    assert report["trace"] == {"is_turkish": False, "sentence_steps": []}
    assert engine.calls == ["detect", ("savings", "Hello there.", "Hello there.", "gpt-4")]


def test_processed_prompt_records_every_stage_and_joins_the_kept_sentences():
    engine = Scripted(drop={"iki"})
    report = engine.optimize_prompt("Bir  A. Iki B? Üç C!", "max")
    check_report_shape(report)
    assert report["status"] == "processed" and report["mode"] == "max"
    # The first kept sentence lost its closing mark to the stages and gets it back.
    assert report["optimized_text"] == "bir  a. +r +z. üç c! +r +z"
    steps = report["trace"]["sentence_steps"]
    assert [s["step_0_raw"] for s in steps] == ["Bir  A.", "Iki B?", "Üç C!"]
    assert steps[1]["step_3_zeyrek"] == "iki b? +r +z" and steps[1]["step_4_stopwords"] == "  "
    assert engine.calls[-1] == ("savings", "Bir  A. Iki B? Üç C!", report["optimized_text"], None)


def test_a_text_that_would_cost_more_gives_the_prompt_back():
    class Lengthening(Scripted):
        def apply_pure_stopwords_filter(self, sentence, stopwords_set):
            return sentence + " çok daha uzun bir metin"

    engine = Lengthening()
    report = engine.optimize_prompt("Bir cümle.", "mid")
    check_report_shape(report)
    assert (report["status"], report["optimized_text"]) == ("processed", "Bir cümle.")
    assert report["trace"]["sentence_steps"][0]["step_4_stopwords"].endswith("uzun bir metin")
    assert engine.calls[-2:] == [("savings", "Bir cümle.", "bir cümle. +r +z çok daha uzun bir metin", None),
                                 ("savings", "Bir cümle.", "Bir cümle.", None)]


@pytest.mark.parametrize("mode, expected", [
    ("mid", "enflasyon hakkında bilgi ver. TÜFE nasıl hesaplanır"),
    ("max", "enflasyon hakkında anlat. TÜFE nasıl hesaplanır"),
])
def test_two_requests_keep_the_boundary_between_them(engine, mode, expected):
    report = engine.optimize_prompt("Enflasyon hakkında bilgi ver. TÜFE nasıl hesaplanır?", mode)
    assert report["optimized_text"] == expected


def test_mode_min_skips_the_lemmatiser_and_empty_groups_skip_the_regex_stage():
    report = Scripted().optimize_prompt("Bir cümle.", "min")
    (record,) = report["trace"]["sentence_steps"]
    assert record["step_1_normalized"] == record["step_2_regex"] == record["step_3_zeyrek"] == "bir cümle."


def test_nothing_kept_falls_back_to_the_prompt():
    engine = Scripted(drop={"bir", "iki"})
    report = engine.optimize_prompt("Bir. Iki.", "mid")
    check_report_shape(report)
    assert (report["status"], report["optimized_text"]) == ("fallback_empty_prevented", "Bir. Iki.")
    assert len(report["trace"]["sentence_steps"]) == 2
    assert engine.calls[-1] == ("savings", "Bir. Iki.", "Bir. Iki.", None)


def test_errors_of_a_stage_reach_the_caller():
    class Broken(Scripted):
        def apply_pure_stopwords_filter(self, sentence, stopwords_set):
            raise LookupError("stage failed")

    with pytest.raises(LookupError):
        Broken().optimize_prompt("Bir cümle.")


TURKISH_PROMPTS = [
    "Merhaba, acaba bana Python'da bir listenin nasıl sıralandığını açıklayabilir misin? Şimdiden çok teşekkür ederim.",
    "Lütfen aşağıdaki metni kısaca özetler misiniz? Metin, şirketimizin 2024 yılı satış sonuçları ile ilgili.",
    "Bu kodu neden çalışmıyor, bir bakar mısın? Hata mesajı şu: dosya bulunamadı.",
]


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
@pytest.mark.parametrize("prompt", TURKISH_PROMPTS)
def test_real_turkish_prompts_shrink(engine, mode, prompt):
    report = engine.optimize_prompt(prompt, mode)
    check_report_shape(report)
    assert report["status"] == "processed" and report["trace"]["is_turkish"] is True
    metrics = report["metrics"]
    encoding = tiktoken.get_encoding("o200k_base")
    assert metrics["raw_tokens"] == len(encoding.encode(prompt))
    assert metrics["optimized_tokens"] == len(encoding.encode(report["optimized_text"]))
    assert metrics["optimized_tokens"] < metrics["raw_tokens"]
    json.dumps(report)  # a plain, serialisable report

    # The trace agrees with calling the stages one by one.
    config = engine.get_mode_configuration(mode)
    kept = []
    sentences = engine.split_into_sentences(prompt)
    assert len(sentences) == len(report["trace"]["sentence_steps"])
    for record, sentence in zip(report["trace"]["sentence_steps"], sentences):
        assert record["step_0_raw"] == sentence
        node = engine.normalize_sentence(sentence)
        assert record["step_1_normalized"] == node
        node = engine.apply_regex_pipeline(node, config["patterns"]) if config["patterns"] else node
        assert record["step_2_regex"] == node
        node = engine.apply_zeyrek_lemmatizer(node, config["stopwords"]) if config["use_zeyrek"] else node
        assert record["step_3_zeyrek"] == node
        node = engine.apply_pure_stopwords_filter(node, config["stopwords"])
        assert record["step_4_stopwords"] == node
        if node.strip():
            kept.append((node.strip(), sentence[-1] in ".?!"))
    # Joined with blanks; a kept sentence that lost its closing mark, or ends with a number,
    # ends in a full stop when another one follows. A name goes out in the writer's capitals.
    joined = [text + ("." if (closed or text[-1] in "0123456789") and text[-1] not in ".?!:;…"
                      and index + 1 < len(kept) else "")
              for index, (text, closed) in enumerate(kept)]
    assert report["optimized_text"].lower() == " ".join(joined)


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
def test_a_paragraph_that_ends_with_a_number_stays_apart_from_the_next(engine, mode):
    prompt = "Karar tarihi: 8 Mayıs 2025\n\nGerekçeli kararın tebliğ tarihi 2 Haziran 2025. İtiraz süresi ne zaman dolar?"
    text = engine.optimize_prompt(prompt, mode)["optimized_text"].lower().replace("i\u0307", "i")
    assert "8 mayıs 2025. gerekçeli" in text and "2 haziran 2025. itiraz" in text


def test_real_foreign_prompt_and_model_choice(engine):
    report = engine.optimize_prompt("Please summarise the following text.", model="gpt-4")
    assert report["status"] == "bypass_foreign_language"
    assert report["metrics"]["saved_tokens"] == 0 and report["metrics"]["savings_percentage"] == 0.0
    expected = len(tiktoken.get_encoding("cl100k_base").encode(report["raw_text"]))
    assert report["metrics"]["raw_tokens"] == expected


def test_same_prompt_same_report(engine):
    first, second = (engine.optimize_prompt(TURKISH_PROMPTS[0], "max") for _ in range(2))
    first["metrics"].pop("duration_ms"), second["metrics"].pop("duration_ms")
    assert first == second
    assert not math.isnan(first["metrics"]["savings_percentage"])


EMAIL = ("Kimden: Ayşe Demir\nKonu: Sipariş gecikmesi\n\nMerhaba, 12 Mart tarihinde verdiğimiz koli siparişi hâlâ "
         "teslim edilmedi. Depodaki yetkiliyle iki kez görüştük, ikisinde de ertesi gün gönderileceği söylendi. "
         "Ben 3.200, Ali 1.800 TL ödedik, kargo ücreti ayrıca eklendi. Siparişin durumu hakkında bilgi verir misiniz? Teslim "
         "tarihini de bana iletebilir misiniz? Şimdiden teşekkürler.")


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
@pytest.mark.parametrize("request_line", ["Bu e-postaya kısa bir cevap yazar mısın?\n\n",
                                          "Bu e-postaya kısa bir cevap yazar mısın:\n"])
def test_a_pasted_document_keeps_its_own_requests_and_pronouns(engine, mode, request_line):
    report = engine.optimize_prompt(request_line + EMAIL, mode)
    request, document = report["optimized_text"].split("\n\n")
    assert request.endswith("cevap yaz")  # the asker's own request is shortened
    for kept in ("ben 3.200, Ali 1.800", "ücreti ayrıca eklendi", "bilgi verir misiniz", "bana iletebilir misiniz",
                 "teşekkürler"):
        assert kept in document
    assert [record["sentence_id"] for record in report["trace"]["sentence_steps"]] == list(
        range(1, len(report["trace"]["sentence_steps"]) + 1))


def test_a_short_second_paragraph_is_no_document(engine):
    report = engine.optimize_prompt("Bu raporu özetler misin?\n\nTeşekkürler, kolay gelsin.", "mid")
    assert "\n\n" not in report["optimized_text"]


@pytest.mark.parametrize("mode", ["min", "mid", "max"])
@pytest.mark.parametrize("prompt, written, small", [
    # a word that costs fewer tokens as written goes out so ("Osmanlı"), and so does a name
    # written inside a sentence that costs no more ("Devleti", "Kalkan")
    ("Osmanlı Devleti ne zaman kuruldu?", ["Osmanlı Devleti"], []),
    ("Mehmet Türkiye'de yaşıyor mu?", ["Mehmet", "Türkiye'de"], []),
    ("Toplantıyı Aydın Kalkan yaptı. Kalkan, vergileri eleştirdi.", ["Aydın Kalkan", "Kalkan vergileri"], []),
    # a name goes out as written whatever it costs, and so does an acronym that is no Turkish word
    ("Hüseyin Bey 32 yıl Hızlı Kargo'da çalıştı, ODTÜ mezunu", ["Hüseyin Bey", "Hızlı Kargo'da", "ODTÜ"], []),
    # a name of two words or more goes out whole, though the prompt also writes a word of it small
    ("Kargo ücretini Hızlı Kargo mu ödüyor, yoksa kargo firması mı?", ["Hızlı Kargo mu"], ["kargo firması"]),
    # a capitalised word with a suffix after an apostrophe is a name, even opening a sentence
    ("Muğla'da kaç turist var?", ["Muğla'da"], []),
    # a heading in capitals is no name
    ("KULLANMA TALİMATI\nBu ilacı nasıl kullanırım?", ["kullanma talimatı"], []),
    # a place or a person the names list holds is a name opening a line too; one that is
    # also an everyday word is not ("Kalkan" below), but for a few places ("Bodrum": basement)
    ("Kadıköy 14 No'lu Aile Sağlığı Merkezi için dilekçe yaz.\nSelin müşteriyi aradı.", ["Kadıköy", "Selin"], []),
    ("Bodrum ve Fethiye'de otel öner.", ["Bodrum ve Fethiye'de"], []),
    # a capitalised part after a hyphen, a title before a name, a name after a joining mark
    ("Wi-Fi şifresi nasıl değişir? e-Devlet'ten başvurdum, İstanbul-Berlin uçuşu iptal.",
     ["Wi-Fi", "e-Devlet'ten", "İstanbul-Berlin"], []),
    ("Dr. Ayşegül için rapor yaz. Firma: Demirtaş A.Ş. – Kozluca", ["Dr. Ayşegül", "– Kozluca"], []),
    # an acronym with a suffix after an apostrophe, and a word with capitals inside it, opening
    # sentences
    ("TÜFE'nin son değeri ne? ESLint kurallarını açıkla. İK'ya mail yaz.", ["TÜFE'nin", "ESLint", "İK'ya"], []),
    # "ve" between words of a name, and a company's name in capitals before its form
    ("Görev (Sorumlu: Ücret ve Yan Haklar Müdürlüğü)\nücret tablosunu özetle", ["Ücret ve Yan Haklar"], []),
    ("FİDAN TARIM ÜRÜNLERİ A.Ş.\nPay sahiplerine mektup yaz, tarım ürünleri satışı.", ["FİDAN TARIM ÜRÜNLERİ"],
     ["tarım ürünleri satışı"]),
    # a word in capitals inside a line of small letters is no heading's: a function, a brand
    ("Hangi formülü kullanayım? EĞERSAY ile uğraşmak istemiyorum.", ["EĞERSAY"], []),
    # a name in a heading in capitals and in the text goes out as the text writes it, and a
    # name in brackets as written (in small letters it reads as an English gloss)
    ("AB UFUK AVRUPA (HORIZON EUROPE) PROJESİ\nBu raporu özetle. Avrupa ortakları ne yaptı?",
     ["(HORIZON EUROPE)", "Avrupa ortakları"], ["projesi"]),
    # a language and a month opening a sentence or after a label keep their capital; a
    # company's capitalised name before its form goes out whole
    ("İngilizceye çevir: merhaba. Japonca öğreniyorum.\nHedef: Mart 2026", ["İngilizceye", "Japonca", "Mart 2026"],
     []),
    ("GÜNEŞTAŞ HYB-6K İNVERTER\nBunu özetle.\nGüneştaş Enerji Teknolojileri A.Ş. enerji ve yazılım satar.",
     ["GÜNEŞTAŞ HYB-6K", "Güneştaş Enerji Teknolojileri A.Ş."], ["enerji ve yazılım"]),
    # a company's one word after a protected name goes out as written there only
    ("Sözleşmeyi özetle.\nKodBulut Yazılım A.Ş. ile yazılım hizmeti anlaşması yapıldı.",
     ["KodBulut Yazılım A.Ş."], ["yazılım hizmeti"]),
    # a capitalised phrase the prompt also writes in small letters is a heading's, not a name
    ("Çalışan Devir Hızı\nBu yıl çalışan devir hızı arttı mı?", [], ["çalışan devir hızı arttı"]),
    # a run of capitals holding a word also written in small letters is a heading's, whole
    ("ARTI ENERJİ HİBRİT ÇALIŞMA POLİTİKASI (Doküman No 12)\nHibrit çalışma düzeni nedir?",
     ["hibrit çalışma politikası"], []),
    # a word in capitals the names list holds, though longer than an acronym
    ("T.C.\nİSTANBUL 14. İŞ MAHKEMESİNE\nbu dilekçeyi düzelt", ["İSTANBUL"], []),
    # a sentence opening after a number's full stop inside a line: in small letters it reads
    # as an ordinal ("12. günde", on the 12th day)
    ("Netim 12. Günde en fazla 4 saat çalışıyorum.", ["12. Günde"], []),
    # a single capital before a word names a column or a size; a list label, a pair or the
    # pronoun "O" do not
    ("Excel'de C sütunundaki satışları topla, L beden mi? O zaman A/B testi yap.",
     ["C sütunundaki", "L beden"], ["o zaman", "a/b testi"]),
    # a Latin letter of another language belongs to the name
    ("Technische Universität München ile proje özeti yaz", ["Technische Universität München"], []),
    # opening a sentence only, a word that costs the same stays as the stages left it
    ("Kalkan nasıl çizilir?", [], ["kalkan"]),
    # a word the prompt also writes in small letters stays as the stages left it
    ("Osmanlı tarihi mi? Evet, osmanlı tarihi.", [], ["osmanlı tarihi mi"]),
    # code keeps its own letters; the word outside it gets the writer's capitals
    ('Şu kodu açıkla: `il = "osmanlı"` Osmanlı tarihi', ['`il = "osmanlı"`', "Osmanlı tarihi"], []),
])
def test_words_go_out_in_the_writers_capitals_where_those_cost_fewer_tokens(engine, mode, prompt, written, small):
    report = engine.optimize_prompt(prompt, mode)
    text = report["optimized_text"]
    for word in written + small:
        assert word in text
    metrics = report["metrics"]
    assert metrics["optimized_tokens"] == engine.count_tokens(text, None) <= metrics["raw_tokens"]
