"""The set-up the benchmarks share: offline copies of the data tiktoken and nltk
would download, and the reading of their JSON Lines data.

A machine without network access keeps the data in ../shared beside the
checkout; a variable the caller has set wins.
"""

import json
import os
import pathlib

CHECKOUT = pathlib.Path(__file__).resolve().parents[1]
SHARED = CHECKOUT.parent / "shared"


def use_shared_data():
    for variable, folder in (("TIKTOKEN_CACHE_DIR", "tiktoken-cache"), ("NLTK_DATA", "nltk_data")):
        if variable not in os.environ and (SHARED / folder).is_dir():
            os.environ[variable] = str(SHARED / folder)


def read_rows(path):
    """The objects of a JSON Lines file, blank lines skipped."""
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines if line.strip()]
