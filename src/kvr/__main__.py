"""``python -m kvr``: the same as the ``kvr`` command."""

import sys

from kvr.cli import main

if __name__ == "__main__":
    sys.exit(main())
