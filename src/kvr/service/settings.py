"""The service's settings, and how they reach the worker processes.

uvicorn starts each worker from an import string, so the settings travel in
environment variables that the workers inherit.
"""

import dataclasses

MODES = ("min", "mid", "max")
LOG_LEVELS = ("debug", "info", "warning", "error")

DEFAULT_MAX_BODY = 1024 * 1024
DEFAULT_MAX_BATCH = 100
DEFAULT_THREADS = 2

_PREFIX = "KVR_SERVE_"


@dataclasses.dataclass(frozen=True)
class Settings:
    mode: str = "mid"                 # for requests that name no mode
    max_body: int = DEFAULT_MAX_BODY  # bytes
    max_batch: int = DEFAULT_MAX_BATCH
    threads: int = DEFAULT_THREADS    # engine calls at once per worker
    log_level: str = "info"

    def __post_init__(self):
        if self.mode not in MODES:
            raise ValueError(f"unknown mode {self.mode!r}; the modes are {', '.join(MODES)}")
        for name in ("max_body", "max_batch", "threads"):
            if getattr(self, name) < 1:
                raise ValueError(f"{name} must be 1 or more, not {getattr(self, name)}")

    def export(self, environ):
        for field in dataclasses.fields(self):
            environ[_PREFIX + field.name.upper()] = str(getattr(self, field.name))

    @classmethod
    def from_environment(cls, environ):
        values = {}
        for field in dataclasses.fields(cls):
            raw = environ.get(_PREFIX + field.name.upper())
            if raw is not None:
                values[field.name] = int(raw) if field.type is int else raw
        return cls(**values)
