"""Work items: what one batch line asks the engine to do, runnable in any process.

A work item is a small picklable object with a ``run(engine)`` method.
``run_work(item)`` runs it on the engine of the process it lands in and
returns an ``Outcome``; a prompt the engine fails on becomes an outcome with
an error, so that one bad line does not end a run. An executor therefore only
has to call ``run_work`` on each item somewhere and hand back a future-like
result (see ``kvr.executors``).
"""

import dataclasses
from typing import Any, Optional

from kvr import engine as engines
from kvr.messages import DEFAULT_ROLES, optimize_messages


@dataclasses.dataclass(frozen=True)
class Settings:
    """What every work item of a run shares: the mode, the --model override and the roles."""

    mode: str = "mid"
    model: Optional[str] = None
    roles: tuple = DEFAULT_ROLES


@dataclasses.dataclass
class Item:
    """One non-blank input line: its work and what its output is built from, or why it is bad."""

    lineno: int
    work: Any = None
    source: Any = None
    error: Optional[str] = None


@dataclasses.dataclass(frozen=True)
class PromptWork:
    """One prompt: the output holds the optimised text, the status and the metrics."""

    text: str
    mode: str
    model: Optional[str]

    def run(self, engine):
        report = engine.optimize_prompt(self.text, self.mode, self.model)
        return {"optimized_text": report["optimized_text"], "status": report["status"],
                "metrics": report["metrics"]}


@dataclasses.dataclass(frozen=True)
class RequestWork:
    """The messages of one chat request: the output holds the new messages, totals and per-text results."""

    messages: list
    mode: str
    model: Optional[str]
    roles: tuple

    def run(self, engine):
        result = optimize_messages(self.messages, self.mode, self.model, self.roles, engine)
        # The full reports (with every sentence's stages) stay here: a batch keeps only these.
        texts = [{"message": entry["message"], "part": entry["part"], "role": entry["role"],
                  "status": entry["report"]["status"], "metrics": entry["report"]["metrics"]}
                 for entry in result["reports"]]
        return {"messages": result["messages"], "totals": result["totals"], "texts": texts}


@dataclasses.dataclass
class Outcome:
    """The result of one work item: its output and the model counted with, or the engine's error."""

    output: Any = None
    model: Optional[str] = None
    model_note: Optional[str] = None
    error: Optional[str] = None


# Set by start_worker when the engine of a worker process cannot start: every
# item then fails at once with the reason, instead of each retrying the start.
_start_error = None


def start_worker():
    """Initialise a worker process: build its engine now, so that start-up overlaps with reading."""
    global _start_error
    import signal

    # Ctrl-C is handled by the parent, which shuts its workers down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        engines.shared_engine()
    except engines.EngineError as error:
        _start_error = str(error)


def run_work(work):
    """Run one work item on this process's engine. Raises EngineError only if no engine can start."""
    if _start_error is not None:
        raise engines.EngineError(_start_error)
    engine = engines.shared_engine()
    try:
        output = work.run(engine)
    except Exception as error:  # noqa: BLE001 - one bad line must not end the run
        return Outcome(error=f"the engine failed: {type(error).__name__}: {error}")
    return Outcome(output=output, model=engines.counting_model(engine, work.model),
                   model_note=engines.model_note(engine, work.model))
