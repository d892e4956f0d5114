"""The set-up the benchmarks share: offline copies of the data tiktoken and nltk
would download, and an import path that reaches the installed package.

A machine without network access keeps the data in ../shared beside the
checkout; a variable the caller has set wins.
"""

import os
import pathlib
import sys

CHECKOUT = pathlib.Path(__file__).resolve().parents[1]
SHARED = CHECKOUT.parent / "shared"


def use_shared_data():
    for variable, folder in (("TIKTOKEN_CACHE_DIR", "tiktoken-cache"), ("NLTK_DATA", "nltk_data")):
        if variable not in os.environ and (SHARED / folder).is_dir():
            os.environ[variable] = str(SHARED / folder)


def use_installed_package():
    """Drop the checkout from the import path, so that "import kvr" measures the
    installed package (with its built module), not the sources beside it."""
    sys.path[:] = [entry for entry in sys.path if pathlib.Path(entry or ".").resolve() != CHECKOUT]
