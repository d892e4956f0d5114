"""The Turkish rule data (rules/): what each mode's groups do to real sentences, what they
must never touch, and the word lists. Expected outputs are written by hand."""

import pathlib
import re

import pytest

from kvr import rulefile

RULES = pathlib.Path(__file__).resolve().parents[1] / "rules"
MODES = ("min", "mid", "max")


@pytest.fixture(scope="module")
def sources():
    return rulefile.read_sources(str(RULES))


def regex_stage(engine, sentence, mode):
    return engine.apply_regex_pipeline(engine.normalize_sentence(sentence), engine.patterns_map[mode])


def optimized(engine, text, mode):
    return engine.optimize_prompt(text, mode)["optimized_text"]


def quotes_as_written(text, mode):
    """Modes "mid" and "max" write a single-quoted quotation in double quotes."""
    return text if mode == "min" else text.replace("'", '"')


# --- the sources --------------------------------------------------------------------------------

def test_a_group_shared_by_modes_is_the_same_in_every_file(sources):
    seen = {}
    for mode in MODES:
        for name, group in sources["P_" + mode.upper()].items():
            seen.setdefault(name, group)
            assert group == seen[name], f"[{name}] differs in patterns_{mode}.txt"


@pytest.mark.parametrize("mode", MODES)
def test_each_mode_runs_a_modest_number_of_groups(sources, mode):
    assert 0 < len(sources["P_" + mode.upper()]) <= 50


def test_each_mode_keeps_the_groups_of_the_milder_one(sources):
    assert set(sources["P_MIN"]) <= set(sources["P_MID"]) <= set(sources["P_MAX"])


@pytest.mark.parametrize("text, expected", [
    ("özetle-r mısın", "özetle-r mısın"),  # the hyphen keeps the verb from being a whole word
    ("bunu özetler mısın", "bunu özetle mısın"),
    ("bunu ozetler mısın", "bunu ozetle mısın"),  # typed without Turkish letters
    ("bunu yazar mısın", "bunu yaz mısın"),
    ("bunu yazmar mısın", "bunu yazma mısın"),  # the tail after the word
    ("bunu kazar mısın", "bunu kazar mısın"),  # not listed
    ("bunu a.yazar mısın", "bunu a.yazar mısın"),
    ("ÖZETLER mısın", "ÖZETLE mısın"),
])
def test_a_word_list_reference_deletes_only_what_follows_a_listed_word(tmp_path, text, expected):
    (tmp_path / "word_lists.txt").write_text("# verbs\n[vowel]\nözetle\n[short]\nyaz sil\n", encoding="utf-8")
    (tmp_path / "patterns.txt").write_text(
        "[shorten]\npattern: (?:{{after vowel}}|{{after short}}|{{after short + m[ae]}})[ae]?r(?= m)\nreplace:\n",
        encoding="utf-8")
    group = rulefile.read_patterns(str(tmp_path / "patterns.txt"),
                                   rulefile.read_word_lists(str(tmp_path / "word_lists.txt")))["shorten"]
    assert re.sub(group["pattern"], group["replace"], text, flags=re.IGNORECASE) == expected


@pytest.mark.parametrize("lists, pattern, message", [
    ("[a]\nyaz\n", "{{after b}}x", "unknown word list 'b'"),
    ("[a]\nyaz\n", "{{after a}x", "malformed word list reference"),
    ("[a]\nYaz\n", "x", "not a lower-case word"),
    ("[a]\nyaz2\n", "x", "not a lower-case word"),
    ("[a]\nyaz yaz\n", "x", "listed twice"),
    ("[a]\n[a]\nyaz\n", "x", "repeated list name"),
    ("yaz\n", "x", "before the first"),
    ("[a]\nyaz\n", "{{after a + (?:m[ae])?}}x", "fixed-width"),  # a tail of varying width
])
def test_word_list_mistakes_are_reported(tmp_path, lists, pattern, message):
    (tmp_path / "word_lists.txt").write_text(lists, encoding="utf-8")
    (tmp_path / "patterns.txt").write_text(f"[g]\npattern: {pattern}\nreplace:\n", encoding="utf-8")
    with pytest.raises(rulefile.RuleSourceError, match=re.escape(message)):
        rulefile.read_patterns(str(tmp_path / "patterns.txt"), rulefile.read_word_lists(str(tmp_path / "word_lists.txt")))


def test_a_fragment_reference_is_replaced_by_its_text(tmp_path):
    (tmp_path / "fragments.txt").write_text(
        "# shared checks\n[not_quoted]\n(?!\\w*\")\n[word_end]\n(?!\\w){{not_quoted}}\n", encoding="utf-8")
    (tmp_path / "patterns.txt").write_text("[g]\npattern: \\blütfen{{word_end}}\nreplace:\n", encoding="utf-8")
    group = rulefile.read_patterns(str(tmp_path / "patterns.txt"), {},
                                   rulefile.read_fragments(str(tmp_path / "fragments.txt")))["g"]
    assert group["pattern"] == '\\blütfen(?:(?!\\w)(?:(?!\\w*")))'
    assert re.sub(group["pattern"], "", 'lütfen yaz, "lütfen"') == ' yaz, "lütfen"'


def test_a_fragment_holding_alternatives_stays_one_unit(tmp_path):
    (tmp_path / "fragments.txt").write_text("[apology]\nkusura bakma|özür dilerim\n", encoding="utf-8")
    (tmp_path / "patterns.txt").write_text("[g]\npattern: ^{{apology}},\\s\nreplace:\n", encoding="utf-8")
    group = rulefile.read_patterns(str(tmp_path / "patterns.txt"), {},
                                   rulefile.read_fragments(str(tmp_path / "fragments.txt")))["g"]
    assert re.sub(group["pattern"], "", "özür dilerim yazdım") == "özür dilerim yazdım"
    assert re.sub(group["pattern"], "", "kusura bakma, geç kaldım") == "geç kaldım"


@pytest.mark.parametrize("fragments, pattern, message", [
    ("[a]\nx\n", "{{b}}", "unknown fragment 'b'"),
    ("[a]\n{{b}}\n[b]\nx\n", "x", "unknown fragment 'b'"),  # only fragments named above
    ("[a]\nx\n[a]\ny\n", "x", "repeated fragment name"),
    ("[a]\nx\ny\n", "x", "one line"),
    ("x\n", "x", "one line"),
    ("[a]\n", "x", "fragment 'a' is empty"),
])
def test_fragment_mistakes_are_reported(tmp_path, fragments, pattern, message):
    (tmp_path / "fragments.txt").write_text(fragments, encoding="utf-8")
    (tmp_path / "patterns.txt").write_text(f"[g]\npattern: {pattern}\nreplace:\n", encoding="utf-8")
    with pytest.raises(rulefile.RuleSourceError, match=re.escape(message)):
        rulefile.read_patterns(str(tmp_path / "patterns.txt"), {}, rulefile.read_fragments(str(tmp_path / "fragments.txt")))


def test_verb_rewrites_use_literal_replacements(sources):
    # A template such as \1 makes re compile and hash the pattern on every call; the verb
    # rules look back for the verb instead and only delete its ending.
    for name in ("polite_vowel_stems", "polite_consonant_stems", "polite_et_git", "want_you_to",
                 "imperative_variants"):
        assert "\\" not in sources["P_MIN"][name]["replace"], name


def _unbounded_repeats(tree, inside=False):
    """Yield True for every unbounded repeat that sits inside another unbounded repeat."""
    try:
        import re._constants as constants
    except ImportError:  # Python < 3.11
        import sre_constants as constants
    for op, value in tree:
        if op in (constants.MAX_REPEAT, constants.MIN_REPEAT):
            low, high, sub = value
            unbounded = high == constants.MAXREPEAT
            if unbounded and inside:
                yield True
            yield from _unbounded_repeats(sub, inside or unbounded)
        elif op == constants.SUBPATTERN:
            yield from _unbounded_repeats(value[-1], inside)
        elif op == constants.BRANCH:
            for branch in value[1]:
                yield from _unbounded_repeats(branch, inside)
        elif op in (constants.ASSERT, constants.ASSERT_NOT):
            yield from _unbounded_repeats(value[1], inside)


def _parse(pattern):
    try:
        import re._parser as parser
    except ImportError:  # Python < 3.11
        import sre_parse as parser
    return parser.parse(pattern, re.IGNORECASE)


@pytest.mark.parametrize("mode", MODES)
def test_no_pattern_nests_unbounded_repetition(sources, mode):
    nested = [name for name, group in sources["P_" + mode.upper()].items()
              if any(_unbounded_repeats(_parse(group["pattern"])))]
    assert nested == []


def test_the_nesting_check_sees_nested_repetition():
    assert any(_unbounded_repeats(_parse(r"(a+)+b")))
    assert not any(_unbounded_repeats(_parse(r"(?:ab){1,3}c+")))


# Negation, question words and numbers: no mode may drop them as stopwords.
PROTECTED = ["değil", "yok", "hiç", "hiçbir", "asla", "hayır", "sakın", "ne", "neden", "nasıl", "hangi", "kim",
             "nerede", "kaç", "niçin", "niye", "mı", "mi", "mu", "mü", "bir", "iki", "üç", "on", "yüz", "bin",
             "var", "olmaz", "sadece", "daha", "en", "çok", "az", "her", "tüm", "o", "de", "da", "için", "ile",
             "et", "ol", "yap"]


@pytest.mark.parametrize("mode", MODES)
def test_no_protected_word_is_a_stopword(sources, mode):
    assert set(PROTECTED) & set(sources["S_" + mode.upper()]) == set()


# --- the core word list ---------------------------------------------------------------------------

ASCII_TURKISH = ["lutfen", "icin", "nasil", "degil", "cok", "simdi", "sey", "yarin", "ozetle", "acikla", "cevir",
                 "calismiyor", "duzelt", "goster", "nedir", "misin", "musun", "tesekkurler", "hazirla", "kisalt",
                 "gibi", "kadar", "sonra", "bana", "sana", "bir", "ama"]
# Everyday English and German words, some of them also Turkish (on, can, her, son, kim, bin, hat, boy).
FOREIGN = ["the", "and", "is", "in", "on", "at", "it", "an", "can", "her", "his", "not", "boy", "ten", "son", "kim",
           "bin", "hat", "dem", "den", "die", "der", "das", "was", "war", "mit", "man", "hier", "gore", "once",
           "ask", "sure", "size", "film", "video", "var", "git", "set", "da", "de", "o", "ben", "sen", "adam",
           "alan", "ole", "ana", "are", "bad", "gut", "sie", "ist"]


@pytest.mark.parametrize("word", ASCII_TURKISH)
def test_core_words_hold_turkish_typed_without_turkish_letters(sources, word):
    assert word in sources["WORDS"]


@pytest.mark.parametrize("word", FOREIGN)
def test_core_words_leave_out_english_and_german_words(sources, word):
    assert word not in sources["WORDS"]


@pytest.mark.parametrize("text", [
    "lutfen su metni ozetle",
    "bu isi yarin bitirebilir misin",
    "kodu neden calismiyor",
    "bu cumleyi ingilizceye cevir",
    "bana kisa bir ozet cikar",
    "ankaraya trenle kac saatte gidilir",
    "dilekce ornegi yazar misin",
])
def test_turkish_without_turkish_letters_is_detected(engine, text):
    assert engine.is_turkish_prompt(text) is True


@pytest.mark.parametrize("text", [
    "Summarize it in two short paragraphs",
    "Make a pasta recipe at home",
    "Kannst du mir helfen",
    "Gib mir ein Rezept",
    "Translate it into French",
])
def test_english_and_german_are_not_taken_for_turkish(engine, text):
    assert engine.is_turkish_prompt(text) is False


# --- polite requests become imperatives (every mode) --------------------------------------------

POLITE = [
    ("Bu makaleyi özetleyebilir misin?", "bu makaleyi özetle"),
    ("Fotosentezi basit bir dille açıklar mısınız?", "fotosentezi basit bir dille açıkla"),
    ("Şu paragrafı Almancaya çevirir misin?", "şu paragrafı almancaya çevir"),
    ("Bana bir mesaj yazar mısın?", "bana bir mesaj yaz"),
    ("Bunu yapabilir misin?", "bunu yap"),
    ("Kodu okur musun?", "kodu oku"),
    ("Bana doğrusunu söyler misin?", "bana doğrusunu söyle"),
    ("Sonucu gösterebilir misiniz?", "sonucu göster"),
    ("Birkaç örnek verir misin?", "birkaç örnek ver"),
    ("Bir isim bulur musun?", "bir isim bul"),
    ("Kodu kontrol eder misin?", "kodu kontrol et"),
    ("Bana yardım edebilir misiniz?", "bana yardım et"),
    ("Dosyayı kaydeder misin?", "dosyayı kaydet"),
    ("Markete gider misin?", "markete git"),
    ("Bu konuda yardımcı olabilir misiniz?", "bu konuda yardım et"),
    ("Yardımcı olur musun?", "yardım et"),
    ("Bunu açıklar mısınız lütfen?", "bunu açıkla"),
    ("Özetlermisin bunu", "özetle bunu"),
    ("Bir doğum günü mesajı yazmanı istiyorum.", "bir doğum günü mesajı yaz."),
    ("Raporu özetlemenizi rica ederim.", "raporu özetle."),
    ("Dosyayı silmemeni istiyorum.", "dosyayı silme."),
    ("Bana yardımcı olmanı istiyorum.", "bana yardım et."),
    ("Aşağıdaki soruları cevaplayınız.", "aşağıdaki soruları cevapla."),
    ("Metni özetleyin.", "metni özetle."),
    ("Sonuçları gösteriniz.", "sonuçları göster."),
    ("ozetleyebilir misin", "ozetle"),
    ("aciklar misin", "acikla"),
    ("Paragrafı biraz toparlar mısın?", "paragrafı biraz toparla"),
    ("Verileri tabloya dökebilir misin?", "verileri tabloya dök"),
    ("İki teklifi kıyaslayabilir misiniz?", "iki teklifi kıyasla"),
    ("Makalemi eleştirir misin?", "makalemi eleştir"),
    ("Başlıkları sırasına göre dizer misin?", "başlıkları sırasına göre diz"),
    ("Konuyu benimle tartışır mısın?", "konuyu benimle tartış"),
    ("Verileri görselleştirmeni istiyorum.", "verileri görselleştir."),
    ("Bir eleştirmeni istiyorum.", "bir eleştirmeni istiyorum."),  # eleştirmen: a critic
    ("Bu taleple ilgilenir misiniz?", "bu taleple ilgilen"),
    ("Zamanlayıcıyı başlatmanı istiyorum.", "zamanlayıcıyı başlat."),
    ("Soruları konuya göre gruplandırınız.", "soruları konuya göre gruplandır."),
    # colloquial -sAnA imperatives
    ("Bir şiir yazsana.", "bir şiir yaz."),
    ("Şunu bana söylesenize.", "şunu bana söyle."),
    ("Kodu kontrol etsene.", "kodu kontrol et."),
    # a request put as the condition of the asker's gladness
    ("Bunu açıklarsan minnettar olurum.", "bunu açıkla."),
    ("Raporu özetlerseniz çok sevinirim.", "raporu özetle."),
    ("Kodu düzeltebilirsen çok makbule geçer.", "kodu düzelt."),
    ("Dosyaları kontrol ederseniz iyi olur.", "dosyaları kontrol et."),
    ("Bu konuda yardımcı olursanız memnun olurum.", "bu konuda yardım et."),
    ("Bir öğretmen gibi davranmanı istiyorum.", "bir öğretmen gibi davran."),
    ("Formu doldurur musun?", "formu doldur"),
    ("Bunu halleder misin?", "bunu hallet"),
    # asking whether it is possible is asking for it
    ("Raporumu yarım sayfaya indirmeniz mümkün mü?", "raporumu yarım sayfaya indir"),
    ("Bunu özetlemen mümkün mü acaba?", "bunu özetle"),
    ("Bunu yazmaman mümkün mü?", "bunu yazma"),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("sentence, expected", POLITE)
def test_polite_requests_become_imperatives(engine, mode, sentence, expected):
    result = regex_stage(engine, sentence, mode)
    if mode == "min":
        assert result == expected
    else:
        # The other modes go on to take function words and final marks: the imperative stays.
        assert expected.rstrip(".").split()[-1] in result.split()


# Sentences the polite-request groups must leave as they are: negative questions, third-person
# yes/no questions, questions about the assistant, reported or quoted questions, and
# look-alike nouns (sorunuz = your question, veriniz = your data, yazınız = your article).
NOT_REQUESTS = [
    "bunu yapmaz mısın?",
    "bunu yapmayabilir misin?",
    "bana yardım etmez misin?",
    "bunu açıklamaz mısınız?",
    "yardımcı olamaz mısın?",
    "bu kod çalışır mı?",
    "bunu bilir misin?",
    "öğretmen mümkün mü?",  # a teacher, not öğret + -men
    "bir kahve ister misin?",
    "beni anlar mısın?",
    "türkçe konuşur musun?",
    "ona yazar mısın diye sor.",
    'müşteriye "bunu açıklar mısınız?" dedi.',
    "sorunuz nedir?",
    "veriniz nerede?",
    "yazınız çok güzel.",
    "bunu yapmanı istemiyorum.",
    "yeni yönetmeni istiyorum.",  # yönetmen: the director
    "projeyi yönetir mi?",
    "bunu yapmasana.",                  # negative: "don't do it"
    "bunu açıklamazsan sevinirim.",     # glad if you do NOT explain
    "bunu bilirsen minnettar olurum.",  # asks what the assistant knows: kept whole
    "insana saygı göster.",             # -sana inside a noun
]


@pytest.mark.parametrize("sentence", NOT_REQUESTS)
def test_other_questions_are_not_rewritten(engine, sentence):
    assert regex_stage(engine, sentence, "min") == sentence


# --- courtesy, greetings, thanks (every mode) -----------------------------------------------------

TIDYING = [
    ("Merhaba, bana bir şiir yaz.", "bana bir şiir yaz."),
    ("Selam dostum, bir sorum var.", ""),
    ("Bir sorum var.", ""),
    ("Bir sorum olacaktı, güneş sistemindeki en büyük gezegen hangisi?", "güneş sistemindeki en büyük gezegen hangisi?"),
    ("Ya bi sorum olcak, kahve mi çay mı daha sağlıklı?", "kahve mi çay mı daha sağlıklı?"),
    ("Merhaba, bir ricam olacak: raporu kısalt.", "raporu kısalt."),
    ("Sana bir soru sormak istiyorum, kediler neden mırlar?", "kediler neden mırlar?"),
    ("Merak ettim, balinalar memeli mi?", "balinalar memeli mi?"),
    ("Şöyle anlatayım: kitap kulübü kurduk.", "kitap kulübü kurduk."),
    ("Bir şey soracağım, kahve mi çay mı?", "kahve mi çay mı?"),
    ("Şunu sorayım: kediler neden mırlar?", "kediler neden mırlar?"),
    ("Şunu belirteyim, işim çok acil.", "işim çok acil."),
    ("Şey sorcaktım, Python öğrenmek için ne yapmalıyım?", "python öğrenmek için ne yapmalıyım?"),
    ("Şöyle bir durum var, kendi işimi kurmak istiyorum.", "kendi işimi kurmak istiyorum."),
    ("Şunu yap: aşağıdaki listeyi alfabetik sıraya koy.", "aşağıdaki listeyi alfabetik sıraya koy."),
    ("Selam naber, bana bi film öner.", "bana bi film öner."),
    ("Merhaba nasılsın?", ""),
    ("Tekrar merhaba, dünkü konuya devam edelim.", "dünkü konuya devam edelim."),
    ("Hayırlı sabahlar, bayram mesajı yaz.", "bayram mesajı yaz."),
    ("Kolay gelsin, bir dilekçe yazmam gerekiyor.", "bir dilekçe yazmam gerekiyor."),
    ("Sana bir soru sormak istiyorum.", ""),
    ("Lütfen bu metni özetle.", "bu metni özetle."),
    ("Acaba fotosentez nedir?", "fotosentez nedir?"),
    ("Rica etsem şu kodu düzelt.", "şu kodu düzelt."),
    ("Çok rica ediyorum, bu formülü açıkla.", "bu formülü açıkla."),
    ("Mümkünse kısa tut.", "kısa tut."),
    ("Şimdiden teşekkürler!", ""),
    ("Kodu düzelt, şimdiden teşekkür ederim.", "kodu düzelt"),
    ("Yardımın için çok teşekkür ederim, iyi çalışmalar.", ""),
    ("Geçen seferki yardımın için çok teşekkür ederim.", ""),
    ("Şimdiden teşekkürler, bu sayıları topla.", "bu sayıları topla."),
    ("Teşekkürler şimdiden, bu sayıları topla.", "bu sayıları topla."),
    ("Tesekkurler simdiden paragrafi kisaltir misin", "paragrafi kisalt"),
    ("Merhabalar, şimdiden teşekkür ederim, kaç kemik var?", "kaç kemik var?"),  # after a greeting
    ("Yani kısaca anlat işte.", "kısaca anlat."),
    ("Aslında bu konuyu tam olarak anlamadım.", "bu konuyu tam olarak anlamadım."),  # not fully
    ("Metni kısa bir şekilde açıkla.", "metni kısa açıkla."),
    ("Net maaşımı yaklaşık olarak hesapla.", "net maaşımı yaklaşık hesapla."),
    ("Genel olarak ne düşünüyorsun?", "genel olarak ne düşünüyorsun?"),  # "genel" alone: general
    ("3 tane örnek ver.", "3 örnek ver."),
    ("Kaç tane gezegen var?", "kaç gezegen var?"),
    ("Eğer sakıncası yoksa şiiri yeniden yaz.", "şiiri yeniden yaz."),
    ("Sizin için sakıncası yoksa şiiri yeniden yaz.", "şiiri yeniden yaz."),
    ("Kusura bakma, bunu tekrar anlat.", "bunu tekrar anlat."),
    ("Kusura bakma, tekrar soruyorum: bunu örnekle anlat.", "bunu örnekle anlat."),
    ("Umarım iyisindir, küçük bir ricam olacak, paragrafı toparla.", "paragrafı toparla."),
    ("Hocam merhaba, tez konumla ilgili kaynak öner.", "tez konumla ilgili kaynak öner."),
    ("Merhaba merhaba, bana bir şiir yaz.", "bana bir şiir yaz."),
    ("Selam! Nasılsın bugün? Sunum için cümle lazım.", "sunum için cümle lazım."),
    ("Nasılsın?", ""),  # a sentence of its own after a greeting
    ("Merhaba, iyi günler! Umarım günün güzel geçiyordur, bir şiir yaz.", "bir şiir yaz."),
    ("Merhabaa nasılsınız, bayram mesajı yaz.", "bayram mesajı yaz."),
    ("Selamünaleyküm kardeşim, hac ile umre farkı nedir?", "hac ile umre farkı nedir?"),
    ("Belki saçma bir soru ama uçaklar neden kavisli uçuyor?", "uçaklar neden kavisli uçuyor?"),
    ("Yani aslında bakarsan, sunum yaparken heyecanlanıyorum.", "sunum yaparken heyecanlanıyorum."),
    ("Konuya gelirsem, ekşi maya nasıl yapılır?", "ekşi maya nasıl yapılır?"),
    ("Hayırlı sabahlar efendim, Allah razı olsun şimdiden.", ""),
    ("Vaktiniz olursa tez özetimi 250 kelimeye indir.", "tez özetimi 250 kelimeye indir."),
    ("Müsait olduğunuzda özgeçmişimi yeniden yazar mısınız?", "özgeçmişimi yeniden yaz"),
    ("Abi merhaba de.", "abi merhaba de."),
    ("Valla anlamadım, tekrar anlat.", "anlamadım tekrar anlat."),
    ("Lütfen anlamadım, tekrar anlat.", "anlamadım tekrar anlat."),  # anlamadım: not "anlam"
    ("Şunu merak ediyorum, ekmek neden bayatlar", "ekmek neden bayatlar"),  # a question word, no mark
    # the courtesy word is what the sentence talks about
    ("Lütfen diye yaz.", "lütfen diye yaz."),
    ("Müşteriye kusura bakmayın de.", "müşteriye kusura bakmayın de."),
    ("Özür dilerim kelimesinin İngilizcesi ne?", "özür dilerim kelimesinin ingilizcesi ne?"),
    ("Umarım iyisinizdir, raporu ekte gönderiyorum.", "raporu ekte gönderiyorum."),
    ("Peki yemekten ne kadar sonra almalıyım?", "yemekten ne kadar sonra almalıyım?"),
    ("Nasıl desem, iş yerinde sorun yaşıyorum.", "iş yerinde sorun yaşıyorum."),
    ("Ya nasıl desem, makarnaya yağ koymak gerekiyor mu?", "makarnaya yağ koymak gerekiyor mu?"),
    ("Bu kod yani nasıl desem biraz karışık.", "bu kod biraz karışık."),
    ("Nasıl anlatsam bilmiyorum ama iş kurmayı düşünüyorum.", "iş kurmayı düşünüyorum."),
    ("Neyse, asıl konuya geleyim: yarın sunum var.", "yarın sunum var."),
    ("Uzun lafın kısası, işten ayrıldım.", "işten ayrıldım."),
    ("Lafı uzatmadan soruyorum, faiz ne kadar?", "faiz ne kadar?"),
    # apologies and "sorry to bother you" openings
    ("Rahatsız ettiğim için kusura bakmayın, faturam gelmedi.", "faturam gelmedi."),
    ("Rahatsız ediyorum ama bir sorum olacak: faiz ne kadar?", "faiz ne kadar?"),
    ("Özür dilerim ama bunu anlamadım.", "bunu anlamadım."),
    ("Affedersiniz, saat kaç?", "saat kaç?"),
    ("Merhabalar, kusura bakmayın rahatsız ediyorum, annemin doğum günü var.", "annemin doğum günü var."),
    ("Lütfen.", ""),
    ("İyi çalışmalar dilerim, raporu özetle.", "raporu özetle."),
    ("Öneriler işime yaradı, tekrar teşekkür ederim.", "öneriler işime yaradı"),
    ("Mesajı tekrar gönder, teşekkürler.", "mesajı tekrar gönder"),  # "tekrar" belongs to gönder
    ("Sevgiler!", ""),
    ("Bu şiirin teması aşk ve sevgiler.", "bu şiirin teması aşk ve sevgiler."),  # the noun
    ("İyi günler dileyen bir e-posta yaz.", "iyi günler dileyen bir e-posta yaz."),
    ("Ellerine sağlık.", ""),
    ("Yani şey, bunu nasıl yaparım?", "bunu nasıl yaparım?"),
    ("Sevgiler kelimesini çevir.", "sevgiler kelimesini çevir."),
    ("Anladım, eline sağlık.", "anladım"),
    ("Hayırlı bayramlar, bir mesaj yaz.", "bir mesaj yaz."),
    ("Merhaba, iyi bayramlar! Akrabalara bir mesaj yaz.", "akrabalara bir mesaj yaz."),
    ("İyi bayramlar mesajı yaz.", "iyi bayramlar mesajı yaz."),
    ("Eğer zahmet olmazsa, ayarları anlatır mısınız?", "ayarları anlat"),
    ("Size zahmet, bir liste hazırlayabilir misiniz?", "bir liste hazırla"),
    ("Size zahmet vermek istemem ama bir liste hazırla.", "size zahmet vermek istemem ama bir liste hazırla."),
    ("Uygun görürseniz raporu kontrol edin.", "raporu kontrol edin."),
    ("Lütfen yardım edin, rica ediyorum.", "yardım edin."),
    # "… -(y)I rica ediyorum" asks for that thing: it is the request
    ("Ürünlerin değişimini rica ediyorum.", "ürünlerin değişimini rica ediyorum."),
    ("Bi orta yol önerir misin ya?", "bi orta yol öner"),
    ("Ne olabilir ya?", "ne olabilir?"),
    ("Özetler misin ya da kısaltır mısın?", "özetle ya da kısalt"),  # "ya da": or
    ("Çevirir misin yarın gelmiyorum", "çevir yarın gelmiyorum"),  # not "ya" of "yarın"
    ("Sonucu bana göndermenizi çok rica ediyorum.", "sonucu bana gönder."),
    ("Yardımınızı çok rica ediyorum.", "yardımınızı çok rica ediyorum."),
    ("Sizden bir iyilik rica ediyorum: kedime bak.", "kedime bak."),
    ("Yemek harikaydı, annenin eline sağlık.", "yemek harikaydı annenin eline sağlık."),  # to someone else
    ("Hayırlı bayramlar için erken mi?", "hayırlı bayramlar için erken mi?"),
    ("Merhaba yapay zekâ etiği nedir?", "yapay zekâ etiği nedir?"),  # the topic, not the assistant
    ("Merhaba ChatGPT, bu metni özetle.", "bu metni özetle."),
    ("Tünaydın, bu metni özetle.", "bu metni özetle."),
    ("Hani şey vardı ya, o filmin adı neydi?", "şey vardı ya o filmin adı neydi?"),  # şey: the subject
    ("Şimdi bir şey soracağım ve sen sadece evet de.", "şimdi bir şey soracağım ve sen sadece evet de."),
    ("Sevgilimi kırdım, ondan nasıl özür dilerim?", "sevgilimi kırdım ondan nasıl özür dilerim?"),
    ("Geç cevap verdim, özür dilerim.", "geç cevap verdim."),
    ("Selam vermeyen bir iş arkadaşına nasıl davranmalıyım?",
     "selam vermeyen bir iş arkadaşına nasıl davranmalıyım?"),  # the greeting is the object
    ("Komşuma arabanızı çeker misiniz demek kaba olur mu?",
     "komşuma arabanızı çeker misiniz demek kaba olur mu?"),  # the request is talked about
    # openings that announce what follows
    ("Durum şu: 3 yıldır aynı şirketteyim.", "3 yıldır aynı şirketteyim."),
    ("Senden istediğim şu: önce kararları listele.", "önce kararları listele."),
    ("Bana bir iyilik yapar mısın?", ""),
    ("Bana bir iyilik yapar mısın, şu metni çevir.", "şu metni çevir."),
    ("Bir şey merak ettim, ahtapotların üç kalbi var mı?", "ahtapotların üç kalbi var mı?"),
    ("Sizden bir ricam olacak, özgeçmişimi çevir.", "özgeçmişimi çevir."),
    ("Şimdi bir şey daha soracağım, div nasıl ortalanır?", "div nasıl ortalanır?"),
    ("Son bir sorum var, bu kodu nasıl test ederim?", "bu kodu nasıl test ederim?"),
    ("Kusura bakmayın, belki çok basit bir soru ama şifremi nasıl alırım?", "şifremi nasıl alırım?"),
    ("Affınıza sığınarak bir şey sormak istiyorum: belge gerekir mi?", "belge gerekir mi?"),
    ("Ben şunu soracaktım, kira artışı yasal mı?", "kira artışı yasal mı?"),
    ("Şimdi şöyle bir durum var, kendi işimi kurmak istiyorum.", "kendi işimi kurmak istiyorum."),
    ("Bir de şu var, eşim hamile.", "eşim hamile."),
    ("Senden avukat gibi düşünmeni istiyorum.", "avukat gibi düşünmeni istiyorum."),
    ("Sizden raporu kontrol etmenizi rica ediyorum.", "raporu kontrol et."),
    # a request written before a quote or a code span is rewritten; the quote is not
    ("Şu cümleyi çevirir misin: 'Lütfen bekleme.'", "şu cümleyi çevir 'lütfen bekleme.'"),
    ("Şu sorguyu optimize eder misin: `SELECT * FROM t`", "şu sorguyu optimize et `select * FROM t`"),
]

KEPT = [
    "merhaba kelimesini almancaya çevir.",
    "merhaba dünya yazdıran bir program yaz.",  # hello world
    "merhaba nasılsın de.",
    "bana merhaba de.",
    "teşekkür ederim mesajı yaz.",
    "teşekkürler şimdiden mesajı yaz.",
    "müşteriye teşekkür eden bir e-posta yaz.",
    "tam olarak 100 kelime yaz.",
    "bir tane yeter.",
    "hiç bir şekilde değiştirme.",
    "lütfen'in ingilizcesi nedir?",
    '"lütfen kapıyı kapat" cümlesini çevir.',
    "'acaba' kelimesi ne anlama gelir?",
    "yani kelimesini ingilizceye çevir.",       # the filler is the word talked about
    "hani diye başlayan bir şarkı öner.",
    "peki dedi ve gitti.",
    "https://ornek.com/lutfen-bana-yaz adresini aç.",
    "adresim ali.lutfen@ornek.com",
]


@pytest.mark.parametrize("sentence, expected", TIDYING)
def test_min_tidies_courtesy_greetings_and_fillers(engine, sentence, expected):
    assert regex_stage(engine, sentence, "min") == expected


@pytest.mark.parametrize("sentence", [
    "bir sorum var mı?",                          # asking whether there is a question
    "bir sorum var ama önce şunu oku.",
    "bir sorum var sana.",                        # whom it is for
    "bir sorum var diye yaz.",                    # the words to write
    "bir sorum var cümlesini ingilizceye çevir.",
    'bir sorum var yazan satırı "soru" diye işaretle.',
    "merak ettim ve araştırdım.",                 # not before a question
    "merak ediyorum ki bu neden böyle?",
    "bir şey soracağım sana.",
    "şunu sorayım diye yazdım.",
    "durum şu mu?",
    "mesele su kıtlığı.",                         # su: water, not şu
    "nasıl anlatsam daha iyi anlar?",             # the question itself
    "ona kırıldığımı nasıl söylesem kavga çıkmasın",
    "çocuğuma boşanmayı nasıl anlatsam bilmiyorum.",
    "neyse ki dosyalar yedeklenmişti.",           # fortunately
    "komşumu rahatsız ediyorum sanırım.",
    "nasılsın diye sor.",
    "vaktin varsa diye sor.",
    "vaktim varsa gelirim.",                      # the asker's own time
    "sınavda basit bir soru ama zor bir problem vardı.",  # a fact, not a hedge opening the request
    # an apology after a reason: without it the reason would attach to what follows
    "geç yazdığım için kusura bakmayın dosya ekte.",
    "geç yazdığım için özür dilerim toplantı iptal oldu.",
])
def test_an_opening_or_apology_that_belongs_to_the_sentence_stays(engine, sentence):
    assert regex_stage(engine, sentence, "min") == sentence


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("sentence", KEPT)
def test_words_that_are_the_subject_quoted_or_inside_names_stay(engine, mode, sentence):
    result = regex_stage(engine, sentence, mode)
    # Later modes may take a final mark or a function word; the word itself must stay.
    for word in ("merhaba dünya", "merhaba nasılsın", "merhaba", "teşekkür", "tam olarak", "bir tane", "hiç bir şekilde", "lütfen'in",
                 '"lütfen kapıyı kapat"', "'acaba'", "https://ornek.com/lutfen-bana-yaz", "ali.lutfen@ornek.com"):
        if word in sentence:
            assert quotes_as_written(word, mode) in quotes_as_written(result, mode)


# --- mid: function words, with the contexts that keep them ---------------------------------------

MID = [
    ("Bu metni özetle.", "metni özetle"),
    ("Bana bir liste hazırla.", "liste hazırla"),
    ("Elma ve armut al.", "elma ve armut al"),
    ("Testleri de yaz.", "testleri de yaz"),
    ("Bu kod çalışır mı?", "kod çalışır mı"),
    ("Benim için bir plan yap.", "plan yap"),
    # kept: number one, measures, idioms, focus, time, numbers around ve/ile
    ("Sadece bir cümleyle cevap ver.", "sadece bir cümleyle cevap ver"),
    ("Bir ay içinde bitir.", "bir ay içinde bitir"),
    ("Bir daha yapma.", "bir daha yapma"),
    ("Bunu bir süre daha kullan.", "bunu bir süre daha kullan"),
    ("3 ve 5 arasındaki sayıları yaz.", "3 ve 5 arasındaki sayıları yaz"),
    ("10 ile 20 arasında bir sayı seç.", "10 ile 20 arasında bir sayı seç"),
    ("Bu yıl kaç gün var?", "bu yıl kaç gün var"),
    ("Şu an ne yapmalıyım?", "şu an ne yapmalıyım"),
    ("Şu anki işimde mutluyum.", "şu anki işimde mutluyum"),
    ("Şu ana kadar 2.750.000 TL ödedim.", "şu ana kadar 2.750.000 TL ödedim"),  # not ana: mother
    ("Benim için ise iş teklifi var.", "benim için ise iş teklifi var"),  # as for me
    ("Bu yüzden gelemedim.", "bu yüzden gelemedim"),
    ("Bu değil, şu.", "bu değil şu"),
    ("Bana göre bu doğru değil.", "bana göre doğru değil"),
    ("Bana mı soruyorsun?", "bana mı soruyorsun"),
    ("Çay ya da kahve.", "çay ya da kahve"),
    ("Yine de dene.", "yine de dene"),  # nevertheless, not "again"
    ("Benim sorum bu değildi.", "sorum bu değildi"),  # "bu" is what is denied
    ("Bu süre içinde ne yapmalıyım?", "bu süre içinde ne yapmalıyım"),
    ("Bu saatte hangi eczane açık?", "bu saatte hangi eczane açık"),
    ("Pratik bir şey öner.", "pratik bir şey öner"),  # "bir şey": something
    ("Ayda bir toplanıyoruz.", "ayda bir toplanıyoruz"),  # once a month
    ("Bi film öner.", "film öner"),  # "bi" is "bir" as typed, with the same exceptions:
    ("Sadece bi kez söyle.", "sadece bi kez söyle"),
    ("Bi tane yeter.", "bi tane yeter"),
    ("Bu nasıl bir hizmet?", "nasıl bir hizmet"),  # what kind of
    ("Bir de şunu yap.", "şunu yap"),  # opening "bir de" goes whole ...
    ("Metni bir de çocuklar için yaz.", "metni bir de çocuklar için yaz"),  # ... inside, it stays whole
    ("C# ile bir dosyayı okuyan kod yaz.", "c# ile bir dosyayı okuyan kod yaz"),  # with what
    ("Aşağıdaki metni özetle ama rakamları çıkarma.", "metni özetle rakamları çıkarma"),
    # "ama" between two clauses in -DIğInI / -AcAğInI sets them against each other
    ("İndirim yapamayacağımızı ama kargoyu ücretsiz yapabileceğimizi yaz.",
     "indirim yapamayacağımızı ama kargoyu ücretsiz yapabileceğimizi yaz"),
    ("Zaten denedim.", "zaten denedim"),  # "already" is left to max
    ("Maalesef kargom gelmedi.", "maalesef kargom gelmedi"),  # and so is the asker's tone
    ("Fotoğraf çekmek benim için önemli.", "fotoğraf çekmek benim için önemli"),
    ("Bu doğru?", "doğru?"),
    ("Raporun 4. bölümünü oku.", "raporun 4. bölümünü oku"),
    ("Tuzlu su neden zor donar?", "tuzlu su neden zor donar"),
    ("Dosyanın adı bu.txt olsun.", "dosyanın adı bu.txt olsun"),
    ("Ona günaydın de.", "ona günaydın de"),
    ("Hikayenin bu noktasından sonra ne olmalı?", "hikayenin bu noktasından sonra ne olmalı"),
    ("Bu yok, şu var.", "bu yok şu var"),  # what there is or is not
    # single quotes become double ones, which the analyser keeps; apostrophes stay
    ("Bu cümle yanlış değil mi: 'Herkez geldi.'", 'cümle yanlış değil mi "herkez geldi."'),
    ("Şu sözü açıkla: 'Ali'nin kitabı' ne demek?", 'sözü açıkla "ali\'nin kitabı" ne demek'),
    ("Ankara'ya gidiyorum.", "ankara'ya gidiyorum"),
    # subject pronouns: the verb's or the noun's ending says the person
    ("Ben vejetaryenim, bana bir menü hazırla.", "vejetaryenim bir menü hazırla"),
    ("Ben değil, o yapsın.", "ben değil o yapsın"),
    ("Sen ve ben gideceğiz.", "sen ve ben gideceğiz"),  # "sen ben" would read "you are me"
    ("Eşim ve ben ev arıyoruz.", "eşim ve ben ev arıyoruz"),
    # a verb without a person ending: without the pronoun another subject is read
    ("Komşum ben tatildeyken kedime baktı.", "komşum ben tatildeyken kedime baktı"),
    ("Ben cevap verdikten sonra değerlendir.", "ben cevap verdikten sonra değerlendir"),
    ("Selamlar, ben Burak.", "ben burak"),  # who speaks: a name has no person ending
    # the copula on a question word
    ("Kuantum bilgisayar nedir?", "kuantum bilgisayar ne"),
    ("Türkiye'nin en uzun nehri hangisidir?", "türkiye'nin en uzun nehri hangisi"),
    ("Fotosentez nedir ve neden önemlidir?", "fotosentez nedir ve neden önemlidir"),
    ("Genel müdür mesajı bölümünü özetle.", "genel müdür mesajı bölümünü özetle"),
    ("Ben hariç herkes davetli mi?", "ben hariç herkes davetli mi"),
    ("Bizim takımın kaptanı kim?", "bizim takımın kaptanı kim"),  # no possessive ending says "our"
    ("Bizim kodumuz çalışmıyor.", "kodumuz çalışmıyor"),
    ("Sadece ben kaldım.", "sadece ben kaldım"),
    ("Bu ben miyim yoksa ekran mı bozuk?", "ben miyim yoksa ekran mı bozuk"),
    ("Ben olsaydım ne yapardım?", "ben olsaydım ne yapardım"),  # if I were
    ("Ben kelimesinin çoğulu nedir?", "ben kelimesinin çoğulu ne"),
    ("Kim kimdir dizisini özetle.", "kim kimdir dizisini özetle"),
    ("Bir seçim yap: bu ya da şu?", "seçim yap bu ya da şu?"),
    ("Bu kadarı yeter mi?", "bu kadarı yeter mi"),
    # "bir" of a number, a measure or an idiom
    ("Yirmi bir yaşındayım, ne okumalıyım?", "yirmi bir yaşındayım ne okumalıyım"),
    ("Kızım bir yaşında.", "kızım bir yaşında"),
    ("Kredi borcum bir buçuk milyon lira.", "kredi borcum bir buçuk milyon lira"),
    ("Bir bölü dört su bardağı yağ koy.", "bir bölü dört su bardağı yağ koy"),
    ("Bir çay kaşığı kabartma tozu ekle.", "bir çay kaşığı kabartma tozu ekle"),
    ("Telefonumu bir yerde unuttum.", "telefonumu bir yerde unuttum"),  # somewhere, not on the floor
    ("Bir ara İstanbul'a gitmeyi düşünüyorum.", "bir ara istanbul'a gitmeyi düşünüyorum"),
    ("Bir şekilde çözmem lazım.", "bir şekilde çözmem lazım"),  # somehow
    # "da/de" after a conditional (even if) and "de" the verb (say)
    ("Şifreyi doğru girsem de giriş yapamıyorum.", "şifreyi doğru girsem de giriş yapamıyorum"),
    ("Cevabı bilmiyorsan bilmiyorum de, uydurma.", "cevabı bilmiyorsan bilmiyorum de uydurma"),
    ("Müşteriye evet de ama şartlarını da yaz.", "müşteriye evet de şartlarını da yaz"),
    ("Maaşı iki katı da olsa oraya dönmem.", "maaşı iki katı da olsa oraya dönmem"),
    # "bana" where someone else acts on the asker
    ("Bana borcu olan kişi telefonlarımı açmıyor.", "bana borcu olan kişi telefonlarımı açmıyor"),
    ("O bana vurdu ama ben ona vurmadım.", "o bana vurdu ona vurmadım"),
    ("Bana bir mesaj attı, ne cevap vereyim?", "bana mesaj attı ne cevap vereyim"),
    ("Müşteri bana bağırdı, hakaret etti.", "müşteri bana bağırdı hakaret etti"),
    # ... but not a noun that only looks like a past tense
    ("Bana altı aylık bir çalışma planı çıkar.", "altı aylık çalışma planı çıkar"),
    ("Bana Osmanlı Devleti'nin kuruluşunu anlat.", "osmanlı devleti'nin kuruluşunu anlat"),
    ("Bana hesap özeti gönder.", "hesap özeti gönder"),
    ("Bana veri analisti mülakatı için soru sor.", "veri analisti mülakatı için soru sor"),
    ("Bana yardım et, kadın kahramanlar listesi lazım.", "yardım et kadın kahramanlar listesi lazım"),
]


@pytest.mark.parametrize("sentence, expected", MID)
def test_mid_drops_function_words_but_not_where_they_mean_something(engine, sentence, expected):
    assert regex_stage(engine, sentence, "mid") == expected


MAX = [
    ("Metni özetle ama rakamları asla çıkarma.", "metni özetle rakamları asla çıkarma"),
    ("Zaten denedim, ayrıca log dosyasını da ekledim.", "denedim log dosyasını da ekledim"),
    ("Kargo geç geldi, üstelik kutu ezikti.", "kargo geç geldi kutu ezikti"),
    # the asker's tone
    ("Maalesef kargom hâlâ gelmedi.", "kargom hâlâ gelmedi"),
    ("Ne yazık ki sipariş iptal edildi.", "sipariş iptal edildi"),
    ("malesef siparisim gelmedi", "siparisim gelmedi"),  # as typed without Turkish letters
    ("Gerçekten?", "gerçekten?"),  # really?
    ("Maalesef kelimesini İngilizceye çevir.", "maalesef kelimesini ingilizceye çevir"),
    ("Açıkça yaz.", "açıkça yaz"),  # openly: an instruction
    ("Maalesef yerine ne yazabilirim?", "maalesef yerine ne yazabilirim"),
    ("Maalesef diyen bir müşteriye cevap yaz.", "maalesef diyen müşteriye cevap yaz"),
    ("Kaybetmek ne yazık, değil mi?", "kaybetmek ne yazık değil mi"),  # what a pity
    ("Açık konuşmak gerekirse toplantıda ne söylemeliyim?",
     "açık konuşmak gerekirse toplantıda ne söylemeliyim"),  # a real condition
    ("Bu iki dosyayı ayrıca kaydet.", "iki dosyayı ayrıca kaydet"),  # separately
    ("Kodları öncelikle sırala.", "kodları öncelikle sırala"),  # by priority
    ("Sence de öyle mi?", "sence de öyle mi"),  # do you also think so
    ("Ne için kullanılır?", "ne için kullanılır"),
    ("Bu senin için değil.", "senin için değil"),
    ("Ancak 3 gün sonra gelir.", "ancak 3 gün sonra gelir"),
    ("Bu doğru?", "doğru?"),
    # "için" says for whom, why or to what end
    ("Masalar dolu olduğu için müşteri gelemiyor.", "masalar dolu olduğu için müşteri gelemiyor"),
    ("Annem için sürpriz bir tatil planla.", "annem için sürpriz tatil planla"),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("sentence, words", [
    ("Nasıl desem daha kibar olur?", "nasıl desem"),  # a question, not a filler
    ("Peki.", "peki"),  # the whole answer
    ("Senden nefret ediyorum.", "senden nefret"),  # no "-mAnI istiyorum" to say who is asked
    ("Şu var mı?", "şu var mı"),
    ("Su var, ekmek yok.", "su var"),  # "su" typed for "şu" is water here
    # The writer's own wish after an infinitive stays: it can be the whole message, the half of a
    # contrast, what a question asks about, or part of a phrase to translate.
    ("Ölmek istiyorum.", "ölmek istiyorum"),
    ("Aboneliği dondurmak istiyorum, iptal etmek istemiyorum.", "dondurmak istiyorum"),
    ("Neden hep kaçmak istiyorum?", "kaçmak istiyorum"),
    ("İngilizcede kitap okumak istiyorum nasıl denir?", "okumak istiyorum"),
])
def test_words_that_carry_the_sentence_stay(engine, mode, sentence, words):
    assert words in regex_stage(engine, sentence, mode)


@pytest.mark.parametrize("sentence, expected", MAX)
def test_max_goes_further_and_still_keeps_focus_and_questions(engine, sentence, expected):
    assert regex_stage(engine, sentence, "max") == expected


# --- whole prompts: negation, numbers, names, question words, quotes survive every mode ----------

MUST_SURVIVE = [
    ("Bu raporu özetle ama rakamları asla çıkarma. Toplam bütçe 1.250,75 TL idi.",
     ["asla", "çıkarma", "1.250,75", "raporu", "özetle"]),
    ("Ben sana metni çevir demedim, sadece özetle dedim.", ["demedim", "sadece", "özetle", "dedim", "çevir"]),
    ("Bu iki tabloyu birleştir ama hiçbir satırı silme.", ["birleştir", "hiçbir", "silme", "iki"]),
    ("Kargom 12.03.2024'ten beri gelmedi, iade istemiyorum.", ["12.03.2024", "gelmedi", "istemiyorum"]),
    ("Toplantı 10:30'da değil, 11:15'te başlıyor.", ["10:30", "değil", "11:15"]),
    ("Hayır, müşteriye indirim teklif etme.", ["hayır", "etme", "indirim"]),
    ("Python 3.11 ile yazılmış kodda hiç hata yok mu?", ["3.11", "hiç", "yok", "mu", "python"]),
    ("Neden çalışmıyor, nasıl düzeltirim, hangi sürümü kullanmalıyım?", ["neden", "nasıl", "hangi"]),
    ("Deniz'e 1 Haziran'da mesaj atmayı unutmamam lazım, bir not yaz.", ["deniz", "1 haziran", "unutmamam"]),
    ("Canlı ortamda `DROP TABLE` çalıştırma, önce test ortamında dene.", ["drop table", "çalıştırma", "dene"]),
    ("Sadece bir cümleyle cevap ver, iki cümle yazma.", ["bir cümle", "iki cümle", "yazma"]),
    ("Bir ay içinde 3 kilo vermek istiyorum.", ["bir ay", "3 kilo"]),
    ("Bu kodu yapmayabilir misin?", ["yapmayabilir"]),
    ("Kredi için ne kadar faiz öderim?", ["ne kadar", "faiz"]),
]


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("text, items", MUST_SURVIVE)
def test_meaning_survives_every_mode(engine, mode, text, items):
    result = optimized(engine, text, mode).lower()
    missing = [item for item in items if item not in result]
    assert missing == [], result


@pytest.mark.parametrize("mode", ["mid", "max"])
@pytest.mark.parametrize("sentence, kept", [
    ("Şu satır hata veriyor: `df.groupby('sehir')['satis'].sum()` neden?", "`df.groupby('sehir')['satis'].sum()`"),
    ('Metni çevir: "Ali \'geldim\' dedi."', '"ali \'geldim\' dedi."'),
])
def test_single_quotes_inside_code_or_a_quotation_stay_single(engine, mode, sentence, kept):
    assert kept in regex_stage(engine, sentence, mode)


@pytest.mark.parametrize("mode", MODES)
def test_a_single_quoted_message_stays_apart_from_the_request(engine, mode):
    result = optimized(engine, "Müdürüme göndereceğim: 'Yarın gelemiyorum, hastayım.'", mode)
    assert result == "müdürüme göndereceğim 'Yarın gelemiyorum, hastayım.'"


@pytest.mark.parametrize("mode", ["mid", "max"])
@pytest.mark.parametrize("text, wrong", [
    # The analyser gives "için" the lemma "iç" and "ile" the lemma "il": as stopwords they would
    # come back as those other words instead of disappearing.
    ("Ankara için bir plan yap.", "iç"),
    ("Python ile bir betik yaz.", "il"),
    ("İşte bu kadar.", "iş"),
    ("Aslında haklısın.", "as"),
])
def test_function_words_never_come_back_as_another_word(engine, mode, text, wrong):
    assert wrong not in optimized(engine, text, mode).split()


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("sentence, quoted", [
    ('Şu cümledeki yazım hatalarını düzelt: "Yarın ki toplantıya herkez bir ara katılsın."',
     '"yarın ki toplantıya herkez bir ara katılsın."'),
    ("Bunu bir de 'lütfen bu ve şu' diye yaz.", "'lütfen bu ve şu'"),
    # a quotation mark inside a code span does not end the span
    ('Bu komutu açıklar mısın: `grep ve "dosya" bir.txt`', '`grep ve "dosya" bir.txt`'),
    # a long quotation: its opening words are still inside it
    ('Şu metni çevirir misin: "Yarın bir toplantı var ve ekteki raporu okuyun, sunumda kullanılacak'
     ' rakamları kontrol edin, eksik gördüğünüz yerleri not alın, yarın sabah dokuza kadar bana'
     ' iletin, aksi halde takvim kayar."', '"yarın bir toplantı var ve ekteki raporu okuyun'),
    # a code block: normalisation joins its lines, so its closing fence has a blank before it
    ("Şu kodu düzeltir misin:\n```python\n# yani bu bir deneme ve test\nx = 1\n```",
     "```python # yani bu bir deneme ve test x = 1 ```"),
    ("“Bu bir deneme” ve «bir başka» ifadeyi çevir.", "“bu bir deneme”"),
    ("“Bu bir deneme” ve «bir başka» ifadeyi çevir.", "«bir başka»"),
])
def test_quoted_text_is_left_as_written_by_the_rules(engine, mode, sentence, quoted):
    assert quotes_as_written(quoted, mode) in regex_stage(engine, sentence, mode)


# --- what "mid" keeps of the words it otherwise drops --------------------------------------------

@pytest.mark.parametrize("mode", ("mid", "max"))
@pytest.mark.parametrize("sentence, expected", [
    # "ve" ties a shared ending or head to both items; it goes only between two requests
    ("ML modellerinin ve verilerinin güvenliğini nasıl sağlarız?",
     "ML modellerinin ve verilerinin güvenliğini nasıl sağlarız"),
    ("Uzun vadeli yatırım ve temettü stratejisi öner.", "uzun vadeli yatırım ve temettü stratejisi öner"),
    ("Verileri dönüştürebilir ve analiz edebiliriz.", "verileri dönüştürebilir ve analiz edebiliriz"),
    ("Metni özetle ve başlık öner.", "metni özetle başlık öner"),
    # "bir" makes a case-marked noun indefinite
    ("Bir şirketin hisse senedi neden düşer?", "bir şirketin hisse senedi neden düşer"),
    ("Eğitilmiş bir modeli nasıl yüklerim?", "eğitilmiş bir modeli nasıl yüklerim"),
    ("Bir dosyasında ara.", "bir dosyasında ara"),
    ("Herhangi bir fatura gösterilmedi.", "herhangi bir fatura gösterilmedi"),
    ("Bana bir liste hazırla.", "liste hazırla"),
    # a comma after an -I word keeps the next item from reading as its verb
    ("Temel farkları, inceleme alanlarını ve hedefleri listele.",
     "temel farkları, inceleme alanlarını ve hedefleri listele"),
    # and a comma before a list's last items keeps them apart ("elma armut" reads as one thing)
    ("Elma, armut ve muz fiyatlarını karşılaştır.", "elma, armut ve muz fiyatlarını karşılaştır"),
    # "ki" that makes the word before another one
    ("Neyse ki yedek aldım, şimdi ne yapayım?", "neyse ki yedek aldım şimdi ne yapayım"),
    ("Gelirim yeter ki haber ver.", "gelirim yeter ki haber ver"),
    # "ki" that says "so that", after an optative or before one; "that" after a verb goes
    ("Kısa olsun ki ezberleyebileyim.", "kısa olsun ki ezberleyebileyim"),
    ("Erken başla ki akşama bitirelim.", "erken başla ki akşama bitirelim"),
    ("Biliyorum ki bu iş zor.", "biliyorum iş zor"),
    ("Koşullar aşağıdaki gibidir.", "koşullar aşağıdaki gibidir"),
    ("Talebin bir kısmı ödendi.", "talebin bir kısmı ödendi"),  # some of
    ("Neye dikkat etmeliyim, yani kendimi nasıl tanıtmalıyım?", "neye dikkat etmeliyim yani kendimi nasıl tanıtmalıyım"),
    # a list keeps its commas, and the greeting before it goes with its comma
    ("Selam, dosya, tablo, grafik ve rapor lazım.", "dosya, tablo, grafik ve rapor lazım"),
])
def test_mid_keeps_what_ties_the_items_of_a_sentence(engine, mode, sentence, expected):
    assert regex_stage(engine, sentence, mode) == expected


# --- what "max" rewrites -------------------------------------------------------------------------

@pytest.mark.parametrize("sentence, expected", [
    # an English gloss after its term
    ("Eksik veriler (missing data) nasıl doldurulur?", "eksik veriler nasıl doldurulur"),
    ("Hata ayıklama (debugging) için yöntem öner.", "hata ayıklama için yöntem öner"),
    # the formal present, by the stem's last vowel, and its negative
    ("Sistem 12 şubede kullanılmaktadır.", "sistem 12 şubede kullanılıyor"),
    ("Talepler gelmektedir.", "talepler geliyor"),
    ("Kargo depoda bulunmaktadır.", "kargo depoda bulunuyor"),
    ("Sonuçlar görülmektedir.", "sonuçlar görülüyor"),
    ("Ürünler depoda beklemektedir.", "ürünler depoda bekliyor"),
    ("Bazı modüller kullanılmamaktadır.", "bazı modüller kullanılmıyor"),
    ("Fiyatlar değişmemektedir.", "fiyatlar değişmiyor"),
    ("Yönetim bu kararı kabul etmektedir.", "yönetim kararı kabul ediyor"),
    # the documents' past, voiceless and voiced, negative and plural
    ("Maliyetler %21,1 artmıştır.", "maliyetler %21,1 arttı"),
    ("Proje Ahmet Yılmaz tarafından gerçekleştirilmiştir.", "proje ahmet yılmaz tarafından gerçekleştirildi"),
    ("Ruhsat onaylanmamıştır.", "ruhsat onaylanmadı"),
    ("Yetkililer toplantıya gelmişlerdir.", "yetkililer toplantıya geldiler"),
    # a copula that only marks register
    ("Düzenli yedek almak önemlidir.", "düzenli yedek almak önemli"),
    ("Form yarın doldurulmalıdır.", "form yarın doldurulmalı"),
    ("Yeni plan yapılacaktır.", "yeni plan yapılacak"),
    ("Hizmet ücretsizdir.", "hizmet ücretsiz"),
    ("Kart hamili iade hakkına sahiptir.", "kart hamili iade hakkına sahip"),
    # the same copula after a case ending, a possessive, an infinitive or an apostrophe suffix
    ("Proje test aşamasındadır.", "proje test aşamasında"),
    ("Oran hedefin üzerindedir.", "oran hedefin üzerinde"),
    ("Gecikmenin nedeni ortamın kurulmamasıdır.", "gecikmenin nedeni ortamın kurulmaması"),
    ("Amacımız maliyeti azaltmaktır.", "amacımız maliyeti azaltmak"),
    ("Yıllık ücret 1.250 TL'dir.", "yıllık ücret 1.250 TL"),
    ("Şirketin merkezi Ankara'dadır.", "şirketin merkezi ankara'da"),
    # "ve" between two clauses, after the present continuous or "var" / "yok"
    ("Python öğreniyorum ve veri analizi yapmak istiyorum.", "python öğreniyorum veri analizi yapmak istiyorum"),
    ("Evde kedi var ve tüy döküyor.", "evde kedi var tüy döküyor"),
    # a percentage's "oranında", and an amount's "olarak gerçekleşti"
    ("Giderler %27,4 oranında yükselmiştir.", "giderler %27,4 yükseldi"),
    ("Satışlar yüzde 12 oranında arttı.", "satışlar yüzde 12 arttı"),
    ("Net borç 212,7 milyon TL olarak gerçekleşmiştir.", "net borç 212,7 milyon TL oldu"),
    ("FAVÖK marjı %14,4 olarak gerçekleşti.", "favök marjı %14,4 oldu"),
    # connectives and pointers of a document
    ("Bununla birlikte maliyetler arttı.", "ancak maliyetler arttı"),
    ("Söz konusu modüller eksik.", "bu modüller eksik"),
    ("Bu kapsamda yeni plan hazırlandı.", "yeni plan hazırlandı"),
    ("Şirket raporlarında yer alan oranları yorumla.", "şirket raporlarındaki oranları yorumla"),
    ("Dosyasında bulunan tabloyu düzenle.", "dosyasındaki tabloyu düzenle"),
    ("Gerçek zamanlı olarak izle.", "gerçek zamanlı izle"),
    # wordy requests
    ("Kuantum bilgisayarlar hakkında detaylı bilgi ver.", "kuantum bilgisayarlar hakkında detaylı anlat"),
    ("Bu konu ile ilgili bilgi ver.", "bu konu hakkında anlat"),
    ("Bu tablo için açıklama yap.", "tablo için açıkla"),
    ("Sosyal medya gençleri nasıl bir etki yaratır?", "sosyal medya gençleri nasıl etkiler"),
    ("Bu deyim ne anlama gelir?", "deyim ne demek"),
    ("İşbu sözleşme iki nüshadır.", "bu sözleşme iki nüshadır"),
    ("Yukarıda belirtilen hususlar eksik.", "bu hususlar eksik"),
    ("Ürün stokta mevcuttur.", "ürün stokta mevcut"),
    ("Metni Türkçe olarak yaz.", "metni türkçe yaz"),
    ("Grafikleri çizin.", "grafikleri çiz"),
])
def test_max_rewrites_to_shorter_forms_that_say_the_same(engine, sentence, expected):
    assert regex_stage(engine, sentence, "max") == expected


@pytest.mark.parametrize("sentence", [
    "Bir e-posta yaz (in English).",  # an instruction in brackets
    "Adres alanı (zorunlu) boş kalamaz.",  # Turkish brackets
    "Bu durum önemli değildir.",  # negation
    "Depoda stok yoktur.",
    "Sonuç önemli midir?",  # a question
    "Belge onaylanmış mıdır?",
    "Çalışanlar gelmektedirler.",  # a plural present
    "Ağ ile ilgili bir sorun var mı?",  # "related to"
    "Toplantıya katkıda bulunan herkese teşekkür et.",  # a light verb
    "Raporu bununla birlikte gönder.",  # "together with this"
    "Bu söz konusu değil.",
    "Sözleşmeyi yetkili olarak imzala.",  # in which role
    "Bu yaklaşım geçerli olarak kabul edilir mi?",
    "Yaşı yetmiştir.",  # a number
    "Eğitim üzerinde nasıl bir etki yaratır?",
    "Kayıp eşyayı bulun.",
    "Önce zararları kaldırdı.",  # a verb in -DIr, not a copula
    "Tutar bankaya bağlı olarak değişir.",  # depending on
    "Veriler saatlik olarak modele aktarılsın.",  # "saatlik" would take "modele"
    "Sizce iade mi istemeliyim?",  # asks for the reader's own view
    "İki haftadır bekliyorum.",  # for how long, not a copula
    "Kedi ve köpek maması öner.",  # "ve" between nouns, which may share a head
    "Yardım ve destek hattını ara.",
    "Elektrik ve su faturasını hesapla.",
    "Uzun zamandır görüşmüyoruz.",
    "Yıllardır aynı evde oturuyoruz.",
    "Tutarın %1,5'i oranında ücret alınır.",  # the rate of a share
    "Toplantı planlandığı gibi gerçekleşti.",  # no amount: "took place"
    "Satışlar beklenen düzeyde gerçekleşti.",
])
def test_max_leaves_what_a_rewrite_would_change(engine, sentence):
    assert regex_stage(engine, sentence, "max") == regex_stage(engine, sentence, "mid")


@pytest.mark.parametrize("prompt, kept", [
    ('Şu cümleyi düzelt: "Sistem kullanılmaktadır ve önemlidir."', '"Sistem kullanılmaktadır ve önemlidir."'),
    ("Aşağıdaki metni İngilizceye çevirir misin?\n\nSistem kullanılmaktadır. Maliyetler artmıştır.",
     "Sistem kullanılmaktadır. Maliyetler artmıştır."),
])
def test_max_never_rewrites_the_text_to_translate_or_correct(engine, prompt, kept):
    assert kept in optimized(engine, prompt, "max")
