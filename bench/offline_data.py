"""Offline copies of the data tiktoken and nltk would download, for the benchmarks.

A machine without network access keeps them in ../shared beside the checkout;
a variable the caller has set wins.
"""

import os
import pathlib

SHARED = pathlib.Path(__file__).resolve().parents[2] / "shared"


def use_shared_data():
    for variable, folder in (("TIKTOKEN_CACHE_DIR", "tiktoken-cache"), ("NLTK_DATA", "nltk_data")):
        if variable not in os.environ and (SHARED / folder).is_dir():
            os.environ[variable] = str(SHARED / folder)
