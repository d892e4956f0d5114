"""Optimise one real Turkish prompt in each mode and print the report."""

import json
import os
import pathlib

# Offline machines: use the shared encodings and sentence model beside the checkout, if present.
shared = pathlib.Path(__file__).resolve().parents[2] / "shared"
if shared.is_dir():
    os.environ.setdefault("TIKTOKEN_CACHE_DIR", str(shared / "tiktoken-cache"))
    os.environ.setdefault("NLTK_DATA", str(shared / "nltk_data"))

from kvr.core import KavroRudizEvaro  # noqa: E402

PROMPT = (
    "Merhaba, umarım iyisinizdir. Acaba bana yardımcı olabilir misiniz? "
    "Şirketimizin 2024 yılı satış raporunu kısaca özetlemenizi rica ediyorum. "
    "Rapor 12 sayfa ve toplam ciro 3,5 milyon TL; iade oranı %4 ama müşteri şikayeti hiç yok. "
    "Şimdiden çok teşekkür ederim."
)

engine = KavroRudizEvaro()
for mode in ("min", "mid", "max"):
    report = engine.optimize_prompt(PROMPT, mode)
    print(f"--- mode {mode}: {report['status']}")
    print(report["optimized_text"])
    print(json.dumps(report["metrics"], ensure_ascii=False))
print("--- full report (mode max)")
print(json.dumps(engine.optimize_prompt(PROMPT, "max"), ensure_ascii=False, indent=2))
