"""split_into_sentences and normalize_sentence."""

import re

import pytest
from hypothesis import given, strategies as st

import kvr.core


class StrSubclass(str):
    pass


def mended(sentence, expected, before):
    """A row whose result the mends changed; `before` is the result they replaced."""
    return pytest.param(sentence, expected, id=f"mended:{before!r}->{expected!r}")


@pytest.mark.parametrize("text, sentences", [
    ("Merhaba dünya. Nasılsın?  İyiyim!", ["Merhaba dünya.", "Nasılsın?", "İyiyim!"]),
    ("Fiyat 3.5 TL. Tamam mı?", ["Fiyat 3.5 TL.", "Tamam mı?"]),
    ("Dr. Ahmet geldi.", ["Dr.", "Ahmet geldi."]),
    ("Birinci satır\nİkinci satır", ["Birinci satır İkinci satır"]),
    # a line of a label, a colon and its value starts a sentence; a heading before it stays apart
    mended("4. Olası yan etkiler\nYaygın: ishal, bulantı.\nÇok seyrek: döküntü\nSaat 10:30 gibi",
           ["4.", "Olası yan etkiler", "Yaygın: ishal, bulantı.", "Çok seyrek: döküntü Saat 10:30 gibi"],
           ["4.", "Olası yan etkiler Yaygın: ishal, bulantı.", "Çok seyrek: döküntü Saat 10:30 gibi"]),
    ("Yan etkiler:\nYaygın:\nishal", ["Yan etkiler: Yaygın: ishal"]),  # no value on the label's line
    ("Kararlar\nDava: İşçilik alacakları", ["Kararlar Dava: İşçilik alacakları"]),  # a value of its own
    ("Bitti.\r\nYeni satır", ["Bitti.", "Yeni satır"]),
    ("Wait...  really?!", ["Wait...", "really?!"]),
    ("(Geldim.) Sonra", ["(Geldim.) Sonra"]),
    ("Tamam.\u00a0Sonra", ["Tamam.", "Sonra"]),
    ("Soru?Cevap", ["Soru?Cevap"]),
    ("  Bir.\n\nİki.\t ", ["Bir.", "İki."]),
    # a blank line ends a sentence, marked or not: the next paragraph's words would read as the
    # date's ("8 Mayıs 2025 gerekçeli kararın")
    mended("Karar tarihi: 8 Mayıs 2025\n \nGerekçeli karar geldi", ["Karar tarihi: 8 Mayıs 2025", "Gerekçeli karar geldi"],
           ["Karar tarihi: 8 Mayıs 2025   Gerekçeli karar geldi"]),
    ("a  b", ["a  b"]),
    ("   ", []),
    ("", []),
])
def test_split_into_sentences(engine, text, sentences):
    assert engine.split_into_sentences(text) == sentences


def test_split_returns_a_new_list_each_time(engine):
    first = engine.split_into_sentences("")
    first.append("x")
    assert engine.split_into_sentences("") == []


@given(st.text(alphabet=st.sampled_from("ab .?!\n\t\r\u00a0\u2028"), max_size=40))
def test_split_loses_nothing_but_whitespace(engine, text):
    sentences = engine.split_into_sentences(text)
    assert "".join(text.split()) == "".join("".join(sentence.split()) for sentence in sentences)
    assert all(sentence and sentence == sentence.strip() for sentence in sentences)


@pytest.mark.parametrize("sentence, expected", [
    ("Merhaba, Dünya!", "merhaba dünya!"),
    mended("  Saat 10:30;   toplantı  ", "saat 10:30; toplantı", "saat 1030 toplantı"),
    ("Elma , armut", "elma , armut"),
    mended("a,,b", "a,,b", "a,b"),
    # in a word or heading in capitals with a letter only Turkish has, I is the capital of ı
    mended("IŞIK", "ışık", "işik"),
    mended("ÇAMLIBEL", "çamlıbel", "çamlibel"),
    mended("TOPLANTI TUTANAĞI", "toplantı tutanağı", "toplanti tutanaği"),
    ("SOĞUKSU INVERTER", "soğuksu inverter"),  # an I the Turkish words do not know with ı
    # in a heading in Turkish capitals, I is ı in a word of back vowels (vowel harmony)
    mended("MADDE 11 – AYIPLI ÜRÜN", "madde 11 – ayıplı ürün", "madde 11 – ayipli ürün"),
    ("AB UFUK AVRUPA (HORIZON EUROPE) PROJESİ", "ab ufuk avrupa (horizon europe) projesi"),
    # an acronym of two to four ASCII capitals standing alone stays as written: lower-cased, "CAN"
    # is the word "can", and "gdp" costs more tokens than "GDP"
    mended("ÖNEMLİ: API anahtarı", "önemli API anahtarı", "önemli api anahtarı"),
    mended("ISO 9001 ve RS485, CAN", "ISO 9001 ve RS485, CAN", "iso 9001 ve rs485 can"),
    mended("X'te paylaş, A ile B", "X'te paylaş a ile b", "x'te paylaş a ile b"),  # a one-letter name
    # a unit's letter after a number or a degree sign
    mended("16 A sigorta, 48 V akü ve 8°C", "16 A sigorta, 48 V akü ve 8°C", "16 a sigorta 48 v akü ve 8°c"),
    ("A4 kağıt ve 3 A4", "a4 kağıt ve 3 a4"),
    ("YARIYIL ve LINUX", "yariyil ve linux"),  # no letter, and no word the engine knows, says which I
    mended("ALICI'nın ve SATICI'ya", "alıcı'nın ve satıcı'ya", "alici'nın ve satici'ya"),  # Turkish words
    mended("Isı pompası", "ısı pompası", "isı pompası"),  # a word opening with I, with a Turkish letter
    ("Istanbul'a ödeme", "istanbul'a ödeme"),
    mended("İSTANBUL, ANKARA", "istanbul ankara", "i\u0307stanbul ankara"),
    mended("KEDİ, köpek", "kedi köpek", "kedi\u0307, köpek"),
    mended("x_:y", "x_:y", "x_y"),
    mended("Ö: Ü;", "ö ü;", "ö ü"),
    # a label's colon stays before a list in small letters, whose first item would read as its word
    mended("Yaygın: ishal, bulantı, baş ağrısı", "yaygın: ishal, bulantı, baş ağrısı",
           "yaygın ishal, bulantı, baş ağrısı"),
    mended("Yaygın olmayan: kusma; kaşıntı", "yaygın olmayan: kusma; kaşıntı", "yaygın olmayan kusma kaşıntı"),
    ("Tarih: 12 Mart, Salı", "tarih 12 mart salı"),
    ("Konu: Toplantı, yarın", "konu toplantı yarın"),
    ("Şunu sorayım: kediler neden mırlar?", "şunu sorayım kediler neden mırlar?"),  # no list: the rules take the opening
    mended("Bir, iki; üç:", "bir iki; üç", "bir iki üç"),
    # a semicolon is the one mark between two items: without it they read as one
    mended("Şiddetli ishal; yüzde, dilde ve boğazda şişme", "şiddetli ishal; yüzde, dilde ve boğazda şişme",
           "şiddetli ishal yüzde, dilde ve boğazda şişme"),
    # a comma before a number, or before the last items of a list, keeps the items apart
    mended("Servise gönderdim, 20 gün sonra geldi", "servise gönderdim, 20 gün sonra geldi",
           "servise gönderdim 20 gün sonra geldi"),
    mended("Batarya, montaj ve kablolama dâhil değil", "batarya, montaj ve kablolama dâhil değil",
           "batarya montaj ve kablolama dâhil değil"),
    mended("Filtre, yağ gibi sarf malzemeleri dahil", "filtre, yağ gibi sarf malzemeleri dahil",
           "filtre yağ gibi sarf malzemeleri dahil"),
    ("Dün geldim, bugün gidiyorum", "dün geldim bugün gidiyorum"),
    # a comma after a verb that also makes a participle keeps it off the next noun ("edecek
    # vardiya": the shift that will move); its colon goes as any other
    mended("Servis 14:10'da hareket edecek, vardiya çıkışında döner", "servis 14:10'da hareket edecek, vardiya çıkışında döner",
           "servis 14:10'da hareket edecek vardiya çıkışında döner"),
    mended("Havuzun yapılmayacağı, yerine otopark yapılacağı bildirildi",
           "havuzun yapılmayacağı, yerine otopark yapılacağı bildirildi",
           "havuzun yapılmayacağı yerine otopark yapılacağı bildirildi"),
    mended("Eğitime katılmış, programı bitirmiş", "eğitime katılmış, programı bitirmiş",
           "eğitime katılmış programı bitirmiş"),
    ("Bir sorum olacak: kediler neden mırlar?", "bir sorum olacak kediler neden mırlar?"),
    # inside round brackets the marks stay: fields and short lists
    mended("Eylem (Sorumlu: İdari İşler, Hedef: Mart 2026) yapılacak", "eylem (sorumlu: idari işler, hedef: mart 2026) yapılacak",
           "eylem (sorumlu idari işler hedef mart 2026) yapılacak"),
    mended("Alacaklar (Kıdem Tazminatı, Fazla Mesai Ücreti) ödenmedi", "alacaklar (kıdem tazminatı, fazla mesai ücreti) ödenmedi",
           "alacaklar (kıdem tazminatı fazla mesai ücreti) ödenmedi"),
    ("Yarın geliyorum, (belki) erken", "yarın geliyorum (belki) erken"),
    # after a label, two commas set off a list, one after a protected span's placeholder too
    mended("Ortaklar: Başkent Elektrik, Teknik Üniversite Münih, EnerData Analitik Ltd.",
           "ortaklar başkent elektrik, teknik üniversite münih, enerdata analitik ltd.",
           "ortaklar başkent elektrik teknik üniversite münih enerdata analitik ltd."),
    mended("Kurum: ODTÜ Ortaklar: Başkent \ufdd0\ufde0\ufdd1., Teknik Üniversite Münih, EnerData Analitik Ltd.",
           "kurum odtü ortaklar başkent \ufdd0\ufde0\ufdd1., teknik üniversite münih, enerdata analitik ltd.",
           "kurum odtü ortaklar başkent \ufdd0\ufde0\ufdd1., teknik üniversite münih enerdata analitik ltd."),
    # a comma between a question particle and "ne", which would read "mı ne" (or whatever)
    mended("Altın mı, ne altın ne döviz mi?", "altın mı, ne altın ne döviz mi?", "altın mı ne altın ne döviz mi?"),
    ("Altın mı, döviz mi?", "altın mı döviz mi?"),
    mended("Ortaklar: \ufdd0\ufde0\ufdd1, Teknik Üniversite Münih, EnerData Analitik Ltd.",
           "ortaklar \ufdd0\ufde0\ufdd1, teknik üniversite münih, enerdata analitik ltd.",
           "ortaklar \ufdd0\ufde0\ufdd1, teknik üniversite münih enerdata analitik ltd."),
    # a comma after a number's unit keeps the amount apart from what follows ("1,4 milyon artış"
    # would read "an increase of 1.4 million")
    mended("Ziyaretçi 1,4 milyon, artış oranı %11,8", "ziyaretçi 1,4 milyon, artış oranı %11,8",
           "ziyaretçi 1,4 milyon artış oranı %11,8"),
    ("Bir milyon, artış yok", "bir milyon artış yok"),  # no number: the word alone is no unit
    # a list keeps its commas: three commas or more, or two around an item of one or two words
    mended("Kızartma, yağlı et, tereyağlı hamur işleri yasak", "kızartma, yağlı et, tereyağlı hamur işleri yasak",
           "kızartma yağlı et tereyağlı hamur işleri yasak"),
    ("Merhaba, bugün hava çok güzel, dışarı çıkalım mı?", "merhaba bugün hava çok güzel dışarı çıkalım mı?"),
    ("Doz, nasıl verileceği, saklama, ne zaman doktora gidilmeli", "doz, nasıl verileceği, saklama, ne zaman doktora gidilmeli"),
    ("Ne? Evet! Tamam.", "ne? evet! tamam."),
    ("a\t\n\u00a0b", "a b"),
    ("ΟΔΟΣ ΣΑΣ", "οδος σας"),  # the host's final sigma
    ("ẞ I", "ß i"),
    (" \t\n ", ""),
    ("", ""),
])
def test_normalize_sentence(engine, sentence, expected):
    assert engine.normalize_sentence(sentence) == expected


@pytest.mark.parametrize("sentence, expected", [
    ("10:30", "10:30"),
    ("3,5", "3,5"),
    ("1.250,75", "1.250,75"),
    ("1,2,3", "1,2,3"),
    ("https://ornek.com", "https://ornek.com"),
    ("C:\\dosyalar", "c:\\dosyalar"),
    ("16:9", "16:9"),
])
def test_normalize_keeps_marks_inside_numbers_and_addresses(engine, sentence, expected):
    assert engine.normalize_sentence(f"Bak {sentence}") == f"bak {expected}"


@pytest.mark.parametrize("call, outcome", [
    (lambda e: e.split_into_sentences("A. B"), ["A.", "B"]),
    (lambda e: e.split_into_sentences(text="A. B"), ["A.", "B"]),
    (lambda e: e.normalize_sentence("A, B"), "a b"),
    (lambda e: e.normalize_sentence(sentence="A, B"), "a b"),
    (lambda e: e.split_into_sentences(StrSubclass("A. B")), TypeError),
    (lambda e: e.split_into_sentences(None), TypeError),
    (lambda e: e.normalize_sentence(StrSubclass("A, B")), TypeError),
    (lambda e: e.normalize_sentence(None), TypeError),
])
def test_arguments_by_position_or_name_and_only_an_exact_str(engine, call, outcome):
    if outcome is TypeError:
        with pytest.raises(TypeError):
            call(engine)
    else:
        assert call(engine) == outcome


class RecordingRe:
    """Stands in for kvr.core.re: records the calls and hands them to the real re."""

    def __init__(self):
        self.calls = []

    def _recorded(name):
        def call(self, *args, **kwargs):
            self.calls.append((name, args, kwargs))
            return getattr(re, name)(*args, **kwargs)
        return call

    sub = _recorded("sub")
    split = _recorded("split")
    findall = _recorded("findall")
    match = _recorded("match")


@pytest.mark.parametrize("method, argument, expected_calls", [
    ("split_into_sentences", " Bir.\nİki! ", [
        ("split", (r"\n(?=[^\S\n]*[\w'’]+(?:[^\S\n]+[\w'’]+){0,2}:[^\S\n]+[a-zçğıöşüâîû])|\n[^\S\n]*(?=\n)",
                   " Bir.\nİki! "), {}),
        ("split", (r"(?<=[.?!])\s+", "Bir. İki!"), {}),
    ]),
    ("normalize_sentence", "Saat 10:30,  GEL", [
        ("findall", ("(?<=[\\w.\ufdd1]),(?=\\s|$)", "saat 10:30,  GEL"), {}),
        ("match", (r"^[\w'’]+(?:\s[\w'’]+){0,2}:\s+[a-zçğıöşüâîû][^,;]*[,;]\s", "Saat 10:30,  GEL"), {}),
        ("sub", (r"(?<=\w)(?=[,:])(?![^()\n]{0,200}\))(?<!\d\smilyon)(?<!\d\smilyar)(?<!\d\sbin)(?<!\d\stl)(?<!\d\slira)"
                 r"(?<!\d\sdolar)(?<!\d\seuro)(?<!\d\savro)(?<!\d\skg)(?<!\d\skm)(?<!\d\sgün)"
                 r"(?<!\d\say)(?<!\d\syıl)(?<!\d\ssaat)(?<!\d\sdakika)(?<!\d\sadet)(?<!\d\skişi)"
                 r"(?<!\d\spuan)(?<!\d\smetre)(?<!\d\ston)"
                 r"(?::|(?<!(?<!ol)acak)(?<!ecek)(?<!m[ıiuü]ş)(?<![dt][ıiuü]ğ[ıiuü])(?<!acağı)(?<!eceği)(?!(?<=\sm[ıiuü]),\sne(?![\w'’]))"
                 r"(?:(?<![ıiuü\d]),|(?<=[ıiuü]),(?!\s\w+m[ae](?:k|s[ıi])?(?![\w'’])))"
                 r"(?!\s[\d%])(?!(?:\s[\w'’]+,?){1,4}\s(?:ve|veya|ya\sda|gibi)(?![\w'’])))(?=\s|$)",
                 "", "saat 10:30,  GEL"), {}),
        ("sub", (r"\s+", " ", "saat 10:30,  GEL"), {}),
    ]),
])
def test_re_is_called_through_the_module_namespace(engine, monkeypatch, method, argument, expected_calls):
    expected = getattr(engine, method)(argument)  # a call first: nothing of it may be kept
    recorder = RecordingRe()
    monkeypatch.setattr(kvr.core, "re", recorder)
    assert getattr(engine, method)(argument) == expected
    assert recorder.calls == expected_calls
