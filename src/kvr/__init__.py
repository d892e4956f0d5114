"""kvr: shrinks Turkish prompts for large language models.

The engine is the class ``KavroRudizEvaro`` of the extension module ``kvr.core``.
"""

__version__ = "0.1.0"
