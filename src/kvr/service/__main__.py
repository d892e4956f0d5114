"""``python -m kvr.service``: the same service as ``kvr serve``."""

import sys

from kvr.service import main

sys.exit(main())
