"""kvr: shrinks Turkish prompts for large language models.

The engine is the class ``KavroRudizEvaro`` of the extension module ``kvr.core``;
``kvr.optimize_messages`` shrinks the texts of a chat messages list. Importing
``kvr`` loads no engine: one is built when it is first needed.
"""

__version__ = "0.1.0"

from kvr.messages import optimize_messages  # noqa: E402  (imports no engine)

__all__ = ["optimize_messages", "__version__"]
