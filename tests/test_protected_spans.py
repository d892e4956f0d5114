"""Protected spans: code, links, addresses, paths, data, identifiers, quoted text
and marked text reach the model exactly as written, while the free text around
them is optimised as before."""

import re

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import tiktoken

MODES = ("min", "mid", "max")


def spans_of(engine, text):
    report = engine.optimize_prompt(text, "min")
    return [(span["kind"], span["text"]) for span in report["trace"].get("protected_spans", [])]


# Each row: a prompt and the spans it must yield, in order. The hard cases of each detector.
DETECTOR_CASES = {
    "url": [
        ("Belgeler https://ornek.com/docs. Sonra bak.", [("url", "https://ornek.com/docs")]),
        ("(bkz. https://tr.wikipedia.org/wiki/Ankara_(il)) ve (https://ornek.com/a).",
         [("url", "https://tr.wikipedia.org/wiki/Ankara_(il)"), ("url", "https://ornek.com/a")]),
        ("https://ornek.com/api/v2?sayfa=3&limit=50, bak", [("url", "https://ornek.com/api/v2?sayfa=3&limit=50")]),
        ("https://ornek.com'a git, www.ornek.com.tr adresine de!",
         [("url", "https://ornek.com"), ("url", "www.ornek.com.tr")]),
        ("ftp://dosya.ornek.org/a.zip: indir", [("url", "ftp://dosya.ornek.org/a.zip")]),
    ],
    "email": [
        ("ali.veli@ornek.com.tr adresine yaz.", [("email", "ali.veli@ornek.com.tr")]),
        ("E-posta:destek+fatura@ornek.io'ya gönder", [("email", "destek+fatura@ornek.io")]),
        ("@ali ve a@b değil", []),
    ],
    "path": [
        (r"C:\Users\Ali\rapor.xlsx, D:/veri/2024.csv ve \\sunucu\paylasim\veri.csv",
         [("path", r"C:\Users\Ali\rapor.xlsx"), ("path", "D:/veri/2024.csv"), ("path", r"\\sunucu\paylasim\veri.csv")]),
        ("/etc/nginx/nginx.conf, ~/.ssh/config, ./run.sh ve ../lib/x.js",
         [("path", "/etc/nginx/nginx.conf"), ("path", "~/.ssh/config"), ("path", "./run.sh"), ("path", "../lib/x.js")]),
        ("src/utils/tarih.py ve /etc/hosts'u düzenle", [("path", "src/utils/tarih.py"), ("path", "/etc/hosts")]),
        ("/raporlar/2024/oran_0,75/ozet.csv dosyası", [("path", "/raporlar/2024/oran_0,75/ozet.csv")]),
        ("ve/veya km/saat 1/2/2024 TCP/IP /usr A/B testi", []),
    ],
    "identifier": [
        ("getUserName, UserService, user_id, ERR_INVALID_IBAN, __init__ ve requests.exceptions.Timeout",
         [("identifier", "getUserName"), ("identifier", "UserService"), ("identifier", "user_id"),
          ("identifier", "ERR_INVALID_IBAN"), ("identifier", "__init__"),
          ("identifier", "requests.exceptions.Timeout")]),
        ("config.yaml'ı ve kullanıcıAdı alanını aç", [("identifier", "config.yaml"), ("identifier", "kullanıcıAdı")]),
        ("Ankara ÇOK güzel, vs. Dr. Ali 3.Sınıf", []),
        # codes of capitals and digits; a suffix after the apostrophe is text
        ("Sipariş No MH-2024-08817, dosya 2025-KNT-004512'ye eklendi; D2.3 ve 65ZV8800 de.",
         [("identifier", "MH-2024-08817"), ("identifier", "2025-KNT-004512"), ("identifier", "D2.3"),
          ("identifier", "65ZV8800")]),
        ("TL, 14:30, %20 ve 1.250,75", []),
    ],
    "version": [
        ("v2.3.1 ile 3.11.7 ve 1.0.0-beta.2 çıktı", [("version", "v2.3.1"), ("version", "3.11.7"),
                                                   ("version", "1.0.0-beta.2")]),
        ("3,5 TL, 1.250,75 ₺, %18, 10:30, 16:9 ve 17.3", []),
    ],
    "quote": [
        ('Sırala: "Merhaba dünya", “Günaydın”, «Selam», „Hallo“ ve \'Bekle\'.',
         [("quote", '"Merhaba dünya"'), ("quote", "“Günaydın”"), ("quote", "«Selam»"), ("quote", "„Hallo“"),
          ("quote", "'Bekle'")]),
        ("'Ankara'ya yarın gidiyorum' cümlesini çevir", [("quote", "'Ankara'ya yarın gidiyorum'")]),
        ("Ankara'ya GPU'ları Moody's ile 2024'te götür", []),
        ("“Ali ‘tamam’ dedi.” sonra", [("quote", "“Ali ‘tamam’ dedi.”")]),
        ('"Cannot index array with "name"" hatası', [("quote", '"Cannot index array with "name""')]),
        ('"warning: implicit declaration of function \'atoi\'" uyarısı',
         [("quote", '"warning: implicit declaration of function \'atoi\'"')]),
        ("„6698 sayılı Kanun (“Kanun”) uyarınca işlenir.“ metni",
         [("quote", "„6698 sayılı Kanun (“Kanun”) uyarınca işlenir.“")]),
        ('"Nutuk"u okudum', [("quote", '"Nutuk"')]),
        # The apostrophe of a suffix after a quotation opens nothing that a later one could close.
        ("“Saatleri Ayarlama Enstitüsü”'nü okudum, sonra Yannis' evine gittim.",
         [("quote", "“Saatleri Ayarlama Enstitüsü”")]),
        ('Açık tırnak "burada kapanmıyor ve devam ediyor', []),
        ("İki cümle: 'Bekle. Hemen gelme.' diye yaz", [("quote", "'Bekle. Hemen gelme.'")]),
    ],
    "name": [
        # an official name or an alias in brackets, in Latin capitals; a gloss in small
        # letters, a label, a call and a Turkish word with its letters are text
        ("AB UFUK AVRUPA (HORIZON EUROPE) PROJESİ, Ufuk Avrupa (Horizon Europe), Bitcoin (BTC) ve (Wi-Fi)",
         [("name", "HORIZON EUROPE"), ("name", "Horizon Europe"), ("name", "BTC"), ("name", "Wi-Fi")]),
        ("eksik veriler (missing data), (A) seçeneği, f(X), (İnsan Kaynakları), (Tablo 3), (One Two Three Four Five)",
         []),
    ],
    "code": [
        ("Şu satır `df.groupby('sehir')['satis'].sum()` neden?", [("inline_code", "`df.groupby('sehir')['satis'].sum()`")]),
        ("tek ` koymuşum, sonra `kod` yazdım", [("inline_code", "`kod`")]),
        ("``a ` b`` ve ```x``` nedir", [("inline_code", "``a ` b``"), ("inline_code", "```x```")]),
        ("Kod:\n```js\nconst a = `x${b}`;\n```\nve ~~~\ntilde\n~~~ bitti",
         [("code_block", "```js\nconst a = `x${b}`;\n```"), ("code_block", "~~~\ntilde\n~~~")]),
        ("Kapanmayan:\n```python\nprint(1)\nbitmedi", [("code_block", "```python\nprint(1)\nbitmedi")]),
        ("Kod şu: ```python\nprint(1)\n``` tamam mı?", [("code_block", "```python\nprint(1)\n```")]),
        ("Birinci paragraf ` burada.\n\nİkinci paragraf ` orada.", []),
    ],
    "data": [
        ('JSON {"ad": "Ali"} ve [1, 2] ama [Ad Soyad] ve {isim} değil.',
         [("json", '{"ad": "Ali"}'), ("json", "[1, 2]")]),
        ("veri şu: {'ad': 'Zeynep', 'yas': 29, 'aktif': True} — çevir",
         [("json", "{'ad': 'Zeynep', 'yas': 29, 'aktif': True}")]),
        ('{\n  "a": [1, {"b": "}"}]\n} geçerli mi?', [("json", '{\n  "a": [1, {"b": "}"}]\n}')]),
    ],
    "marker": [
        ("<kvr>Aynen, KORU.</kvr> ve <kvr>kapanmayan", [("marked", "<kvr>Aynen, KORU.</kvr>"),
                                                       ("marked", "<kvr>kapanmayan")]),
        ("iki \ufdd0 karakter", [("reserved", "\ufdd0")]),
    ],
}


@pytest.mark.parametrize("text, expected", [case for cases in DETECTOR_CASES.values() for case in cases],
                         ids=[f"{kind}-{index}" for kind, cases in DETECTOR_CASES.items()
                              for index in range(len(cases))])
def test_detectors(engine, text, expected):
    assert spans_of(engine, text) == expected


PIECES = ["Lütfen ", "bu ", "kodu ", "incele", ". ", ", ", "\n", "\n\n", "  ", "`x`", "`", "```py\nx = 1\n```",
          "```", "'", "\"", "“", "”", "«", "»", "„", "‘", "’", "Ankara'ya ", "{\"a\": 1}", "[1, 2]", "{", "]",
          "https://ornek.com/a?b=1", "www.x.com", "a@b.co", "C:\\x\\y.txt", "/etc/hosts", "~/a", "getUserName",
          "user_id", "v1.2.3", "<kvr>", "</kvr>", "\ufdd0", "\ufde1", "\ufdd1", "(", ")", "ğ", "İ", "şu "]
prompts = st.lists(st.one_of(st.sampled_from(PIECES), st.text(max_size=6)), max_size=25).map("".join)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(text=prompts, mode=st.sampled_from(MODES))
def test_spans_are_the_prompt_and_come_back_in_order(engine, text, mode):
    report = engine.optimize_prompt(text, mode)
    spans = report["trace"].get("protected_spans", [])
    # The spans and the free text between them make up the prompt, byte for byte.
    free, position = [], 0
    for span in spans:
        assert position <= span["start"] < span["end"] <= len(text)
        assert text[span["start"]:span["end"]] == span["text"]
        free.append(text[position:span["start"]])
        position = span["end"]
    free.append(text[position:])
    rebuilt = free[0] + "".join(span["text"] + rest for span, rest in zip(spans, free[1:]))
    assert rebuilt == text
    # Each span reaches the output once, in order (a marked one without its markers).
    output, position = report["optimized_text"], 0
    if report["status"] == "empty_input":
        return
    for span in spans:
        kept = span["text"]
        if span["kind"] == "marked":
            kept = kept[len("<kvr>"):]
            kept = kept[:-len("</kvr>")] if kept.endswith("</kvr>") else kept
        found = output.find(kept, position)
        assert found >= 0, (kept, output)
        position = found + len(kept)
    assert not any("\ufdd0" <= c <= "\ufdef" for c in output if c not in text)
    assert report["metrics"]["optimized_tokens"] <= report["metrics"]["raw_tokens"]


PROMPT_WITH_CODE = ("Merhaba, şu fonksiyonu incele lütfen:\n```python\ndef getUserName(userId, default=\"Misafir\"):\n"
                    "    return default\n```\nNeden hata veriyor? Teşekkürler.")


@pytest.mark.parametrize("mode, expected", [
    ("min", "şu fonksiyonu incele\n```python\ndef getUserName(userId, default=\"Misafir\"):\n    return default\n```"
            "\nneden hata veriyor?"),
    ("mid", "fonksiyonu incele\n```python\ndef getUserName(userId, default=\"Misafir\"):\n    return default\n```"
            "\nneden hata veriyor"),
    ("max", "fonksiyonu incele\n```python\ndef getUserName(userId, default=\"Misafir\"):\n    return default\n```"
            "\nneden hata veriyor"),
])
def test_a_code_block_keeps_its_lines_and_the_request_is_shortened(engine, mode, expected):
    report = engine.optimize_prompt(PROMPT_WITH_CODE, mode)
    assert report["status"] == "processed"
    assert report["optimized_text"] == expected
    assert [span["kind"] for span in report["trace"]["protected_spans"]] == ["code_block"]
    # The stages saw the block as one mark; the trace shows it written out.
    first = report["trace"]["sentence_steps"][0]
    assert "```python\ndef getUserName" in first["step_0_raw"]


@pytest.mark.parametrize("mode", MODES)
def test_text_to_correct_keeps_its_case_and_commas(engine, mode):
    prompt = "Şu metni düzeltir misin: 'Yarın, saat 10:30'da Ankara'ya gidiceğim, sonra Ali'yi arıycam.' Teşekkürler."
    report = engine.optimize_prompt(prompt, mode)
    # everything after the request's colon is the text to correct
    assert report["optimized_text"].endswith(": 'Yarın, saat 10:30'da Ankara'ya gidiceğim, sonra Ali'yi arıycam.' "
                                             "Teşekkürler.")
    assert "misin" not in report["optimized_text"]


@pytest.mark.parametrize("prompt, status", [
    ("Bu SQL sorgusu neden yavaş? `SELECT * FROM Users WHERE Name = 'Ali';` Index eklemeli miyim?", "processed"),
    ("Şu döngü neden bitmiyor:\n```python\nfor i in range(10):\n    print(i)\n```", "processed"),
    ("Please translate this into English: \"Yarın sabah erkenden gelir misin?\"", "bypass_foreign_language"),
    ("```bash\nls -la\n```", "bypass_protected_only"),
    ("`git status` `git diff`\n\nhttps://ornek.com/a", "bypass_protected_only"),
])
def test_language_is_judged_on_the_free_text(engine, prompt, status):
    report = engine.optimize_prompt(prompt, "mid")
    assert report["status"] == status
    if status != "processed":
        assert report["optimized_text"] == prompt
        assert report["metrics"]["saved_tokens"] == 0


def test_markers_are_removed_and_their_text_kept(engine):
    prompt = "<kvr>Lütfen, KAPIYI kapat.</kvr> cümlesini İngilizceye çevirir misin acaba?"
    report = engine.optimize_prompt(prompt, "mid")
    assert report["optimized_text"] == "Lütfen, KAPIYI kapat. cümlesini İngilizceye çevir"
    only_marked = engine.optimize_prompt("<kvr>Merhaba, nasılsın?</kvr>", "mid")
    assert (only_marked["status"], only_marked["optimized_text"]) == ("bypass_protected_only", "Merhaba, nasılsın?")


def test_a_prompt_without_spans_has_no_span_list(engine):
    report = engine.optimize_prompt("Merhaba, bu metni kısaca özetler misin?", "mid")
    assert list(report["trace"]) == ["is_turkish", "sentence_steps"]


def test_a_code_block_stays_on_its_own_lines_when_a_stage_glues_text_to_it(engine_class):
    class Gluing(engine_class):
        def apply_pure_stopwords_filter(self, sentence, stopwords_set):
            return re.sub(r" ?([\ufdd0-\ufdef]+) ?", r"\1", sentence)

    report = Gluing().optimize_prompt("Şu kodu incele:\n```py\nx = 1\n```\nNeden hata veriyor?", "min")
    assert "\n```py\nx = 1\n```\n" in report["optimized_text"]


def test_a_stage_that_loses_a_placeholder_cannot_lose_the_span(engine_class):
    class Careless(engine_class):
        def apply_pure_stopwords_filter(self, sentence, stopwords_set):
            return "".join(c for c in sentence if not "\ufdd0" <= c <= "\ufdef")

    careless = Careless()
    report = careless.optimize_prompt("Lütfen `ls -la` komutunu açıkla.", "min")
    assert report["optimized_text"] == "lütfen `ls -la` komutunu açıkla."  # the sentence as normalised


@pytest.mark.parametrize("prompt", ["Tahviller nedir?", "Tahvil nedir?", "Forex nedir?"])
def test_no_report_costs_more_than_its_prompt(engine, prompt):
    # Lower-casing these costs a token with o200k_base: the prompt goes back as it came.
    encoding = tiktoken.get_encoding("o200k_base")
    report = engine.optimize_prompt(prompt, "min")
    lowered = report["trace"]["sentence_steps"][0]["step_4_stopwords"]
    assert len(encoding.encode(lowered)) > len(encoding.encode(prompt))
    assert report["status"] == "processed"
    assert report["optimized_text"] == prompt
    assert report["metrics"]["saved_tokens"] == 0 and report["metrics"]["savings_percentage"] == 0.0


DOCUMENT = "Şirketimiz 2024 yılında %12 büyüme kaydetmiştir. Bununla birlikte maliyetler artmaktadır, ve kar marjı düşmüştür."


@pytest.mark.parametrize("prompt, material", [
    # the request first, then a blank line or a colon on its line
    (f"Aşağıdaki metnin yazım hatalarını düzeltir misin?\n\n{DOCUMENT}", DOCUMENT),
    ("Şu cümleyi İngilizceye çevirir misin: Yarın bir arkadaşımla gelebilirim ama kesin değil.",
     ": Yarın bir arkadaşımla gelebilirim ama kesin değil."),
    (f"Please translate this into English:\n{DOCUMENT}", ":\n" + DOCUMENT),
    # the request last
    (f"{DOCUMENT}\n\nMerhaba, yukarıdaki metni Almancaya tercüme eder misiniz?", DOCUMENT),
    # not a translation or correction request, or nothing after it
    (f"Merhaba, bu raporu kısaca özetler misin?\n\n{DOCUMENT}", None),
    ("Bu metni çevir:", None),
    ("Çevirmenlik ücretleri ne kadar?\n\nGeçen yıl çok arttı.", None),
])
def test_the_text_to_translate_or_correct_is_kept_whole(engine, prompt, material):
    report = engine.optimize_prompt(prompt, "max")
    kept = [span["text"] for span in report["trace"].get("protected_spans", []) if span["kind"] == "material"]
    assert kept == ([] if material is None else [material])
    if material is not None:
        assert material in report["optimized_text"]
