"""Shrink the messages of a chat request before sending it, and print what it saves.

The request is the keyword arguments of the OpenAI client's
``client.chat.completions.create(**request)``; this script only builds and
prints it (no network call, no openai package needed).
"""

import json
import os
import pathlib

# Offline machines: use the shared encodings and sentence model beside the checkout, if present.
shared = pathlib.Path(__file__).resolve().parents[2] / "shared"
if shared.is_dir():
    os.environ.setdefault("TIKTOKEN_CACHE_DIR", str(shared / "tiktoken-cache"))
    os.environ.setdefault("NLTK_DATA", str(shared / "nltk_data"))

from kvr import optimize_messages  # noqa: E402

request = {
    "model": "gpt-4o-mini",
    "temperature": 0.2,
    "messages": [
        {"role": "system", "content": "Sen yardımcı bir asistansın. Lütfen cevaplarını kısa ve net tut."},
        {"role": "user", "content": [
            {"type": "text", "text": "Merhaba, acaba bu faturadaki toplam tutarı ve son ödeme tarihini "
                                     "bulabilir misin? Şimdiden çok teşekkür ederim."},
            {"type": "image_url", "image_url": {"url": "https://example.com/fatura.png"}},
        ]},
        {"role": "assistant", "content": "Tabii, faturayı inceliyorum."},
        {"role": "user", "content": "Lütfen tutarı TL olarak ve KDV dahil yaz."},
    ],
}

# The request's own model decides how tokens are counted.
result = optimize_messages(request["messages"], mode="mid", model=request["model"])
request = {**request, "messages": result["messages"]}

print(json.dumps(request, ensure_ascii=False, indent=2))
for entry in result["reports"]:
    part = "" if entry["part"] is None else f", part {entry['part']}"
    metrics = entry["report"]["metrics"]
    print(f"message {entry['message']}{part} ({entry['role']}): {entry['report']['status']}, "
          f"{metrics.get('raw_tokens', 0)} -> {metrics.get('optimized_tokens', 0)} tokens")
totals = result["totals"]
print(f"in all: {totals['raw_tokens']} -> {totals['optimized_tokens']} tokens, "
      f"saved {totals['saved_tokens']} ({totals['savings_percentage']}%)")
# With the openai package: client.chat.completions.create(**request)
