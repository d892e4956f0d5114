"""``kvr batch``: run every line of a file through the engine, writing results as they come.

The lines are read, turned into work items by their format (kvr.batch_io),
run by an executor (kvr.executors) and written back in input order; bad lines
are reported with their line numbers and skipped. A summary on standard error
closes the run: how many lines, how long, and the tokens before and after per
model.
"""

import os
import sys
import time

from kvr.batch_io import BatchReader, UsageError, count_lines, open_input, open_output, write_record
from kvr.display import tokens_line
from kvr.executors import in_input_order
from kvr.progress import make_progress
from kvr.work import Settings


def _plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


class Totals:
    """What a run has done so far, for its closing summary."""

    def __init__(self):
        self.written = 0
        self.bad = 0
        self.statuses = {}
        self.tokens_by_model = {}
        self.first_result_after = None

    def add(self, model, statuses, raw, optimized):
        self.written += 1
        for status, count in statuses.items():
            self.statuses[status] = self.statuses.get(status, 0) + count
        before, after = self.tokens_by_model.get(model, (0, 0))
        self.tokens_by_model[model] = (before + raw, after + optimized)

    def summary(self, unit, seconds, statuses_of=""):
        """The closing lines: counts and time, then the tokens per model (and all together)."""
        first = f", the first after {self.first_result_after:.1f} s" if self.first_result_after else ""
        statuses = ", ".join(f"{name} {count}" for name, count in sorted(self.statuses.items()))
        statuses = f" ({statuses_of}{statuses})" if statuses else ""
        bad = f"; {_plural(self.bad, 'bad line')} skipped" if self.bad else ""
        lines = [f"{_plural(self.written, unit)} in {seconds:.1f} s{first}{statuses}{bad}"]
        models = sorted(self.tokens_by_model.items(), key=lambda pair: str(pair[0]))
        lines += [f"{model}: {tokens_line(raw, optimized)}" for model, (raw, optimized) in models]
        if len(models) != 1:
            raw = sum(before for before, _ in self.tokens_by_model.values())
            optimized = sum(after for _, after in self.tokens_by_model.values())
            lines.append(("all models: " if models else "") + tokens_line(raw, optimized))
        return lines


class _Files:
    """The input, the output (None: standard output) and the optional report file of a run."""

    def __init__(self, args):
        self.input_path = args.input
        self.stream, self.name = open_input(args.input, sys.stdin)
        self.output = self.report = None
        try:
            self.output = open_output(args.output, args.input)
            if args.report is not None:
                if args.output not in (None, "-") and os.path.abspath(args.report) == os.path.abspath(args.output):
                    raise UsageError(f"the report {args.report} is the output; choose another file")
                self.report = open_output(args.report, args.input, "report")
                if self.report is None:
                    raise UsageError("the report goes to a file, not to standard output")
        except UsageError:
            self.close()
            raise
        self.out = self.output if self.output is not None else sys.stdout.buffer
        self.out_name = args.output if self.output is not None else "standard output"
        self.report_name = args.report

    def close(self):
        for stream in (self.output, self.report):
            if stream is not None:
                try:
                    stream.close()
                except OSError:
                    pass  # every record was flushed as written; a failure was reported there
        if self.input_path != "-":
            self.stream.close()


def _show_bar(args):
    return not args.no_progress and sys.stderr is not None and sys.stderr.isatty()


def run_batch(args, executor, say):
    """Run the batch that `args` describe on `executor`; returns the number of bad lines.

    `say` prints a note (the summary among them) on standard error.
    """
    started = time.perf_counter()
    files = _Files(args)
    if files.output is None:
        sys.stdout.flush()
    show_bar = _show_bar(args)
    progress = make_progress(show_bar, count_lines(args.input) if show_bar else None)
    reader = BatchReader(files.stream, files.name, args.format, Settings(args.mode, args.model, args.roles))
    totals = Totals()
    engines_started = []

    def submit(work):
        if not engines_started:
            progress.set_unit(reader.format.unit)
            progress.starting(executor.engines)
            engines_started.append(time.perf_counter())
            executor.start()
        return executor.submit(work)

    try:
        notes = set()
        for item, future in in_input_order(reader.items(), submit, executor.window):
            outcome = future.result() if future is not None else None
            if totals.first_result_after is None and outcome is not None:
                totals.first_result_after = time.perf_counter() - engines_started[0]
            _write_outcome(item, outcome, reader.format, files, totals, progress, notes)
            progress.add(result=outcome is not None)
    except OSError as error:
        if isinstance(error, BrokenPipeError):
            raise
        raise UsageError(f"cannot read {files.name}: {error.strerror or error}") from None
    finally:
        progress.close()
        executor.close()
        files.close()
    unit = reader.format.unit if reader.format is not None else "prompt"
    statuses_of = "texts: " if unit == "request" else ""
    for line in totals.summary(unit, time.perf_counter() - started, statuses_of):
        say(line)
    return totals.bad


def _write_outcome(item, outcome, format_, files, totals, progress, notes):
    """Write one line's records, or report it as bad."""
    error = item.error if outcome is None else outcome.error
    if error is not None:
        totals.bad += 1
        progress.say(f"{files.name}, line {item.lineno}: {error}; line skipped")
        if files.report is not None:
            write_record(files.report, {"line": item.lineno, "error": error}, files.report_name)
        return
    if outcome.model_note and outcome.model_note not in notes:
        notes.add(outcome.model_note)
        progress.say(outcome.model_note)
    write_record(files.out, format_.output_record(item, outcome), files.out_name)
    if files.report is not None:
        write_record(files.report, format_.report_record(item, outcome), files.report_name)
    statuses, raw, optimized = format_.counts(outcome)
    totals.add(outcome.model, statuses, raw, optimized)
