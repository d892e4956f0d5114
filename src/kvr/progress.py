"""The progress of a batch: what it is doing, how fast it goes, and how long is left.

Until the first result the display says that the engines are starting; the
rate and the time left are counted only from when results flow, so seconds
of engine start-up never make a job look slow. With several engines, each
finishes its first item right after it has started, and those first results
arrive in a burst; the clock therefore starts once there have been as many
results as engines.
"""

import sys
import time


def clock_text(seconds):
    """"0:42", "12:05", "1:02:03"."""
    seconds = int(round(seconds))
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02}:{seconds:02}" if hours else f"{minutes}:{seconds:02}"


class FlowRate:
    """Lines per second and time left, measured from when results started to flow."""

    def __init__(self, total=None, engines=1, settle_seconds=1.0, clock=time.monotonic):
        self._total = total
        self._engines = engines
        self._settle = settle_seconds
        self._clock = clock
        self.done = 0
        self._results = 0
        self._flow_start = None
        self._done_at_start = 0

    def add(self, result=True):
        """One more line finished; `result` is False for a bad line, which costs the engines nothing."""
        self.done += 1
        if not result:
            return
        self._results += 1
        if self._flow_start is None and self._results >= self._engines:
            self._flow_start = self._clock()
            self._done_at_start = self.done

    def rate(self):
        """Lines per second since the flow started, or None while it is too early to tell."""
        if self._flow_start is None:
            return None
        elapsed = self._clock() - self._flow_start
        if elapsed < self._settle:
            return None
        return (self.done - self._done_at_start) / elapsed

    def seconds_left(self):
        rate = self.rate()
        if rate is None or self._total is None or not rate:
            return None
        return max(self._total - self.done, 0) / rate

    def describe(self, unit):
        """The rate and time left as shown beside the bar: "12.3 requests/s, 0:42 left"."""
        rate = self.rate()
        if rate is None:
            return "measuring the rate"
        text = f"{rate:.1f} {unit}s/s"
        left = self.seconds_left()
        return text if left is None else f"{text}, {clock_text(left)} left"


def engines_text(count):
    return f"{count} engine{'' if count == 1 else 's'}"


class QuietProgress:
    """No display: notes go to standard error as lines of their own."""

    def starting(self, engines):
        pass

    def add(self, result=True):
        pass

    def set_unit(self, unit):
        pass

    def say(self, message):
        sys.stderr.write(f"kvr: {message}\n")
        sys.stderr.flush()

    def close(self):
        pass


class TerminalProgress(QuietProgress):
    """A tqdm bar on standard error (tqdm is imported only when one is shown)."""

    _STARTING_FORMAT = "{desc}"
    # tqdm puts ", " before the postfix itself.
    _COUNTED_FORMAT = "{percentage:3.0f}%|{bar}| {n_fmt}/{total_fmt} [{elapsed}{postfix}]"
    _OPEN_ENDED_FORMAT = "{n_fmt} lines [{elapsed}{postfix}]"

    def __init__(self, total):
        from tqdm import tqdm

        self._total = total
        self._unit = "line"
        self._flow = FlowRate(total)
        self._bar = tqdm(total=total, file=sys.stderr, dynamic_ncols=True, leave=False,
                         bar_format=self._STARTING_FORMAT, desc="reading the input")
        self._flowing = False

    def set_unit(self, unit):
        self._unit = unit

    def starting(self, engines):
        self._flow = FlowRate(self._total, engines)
        self._bar.set_description_str(f"starting {engines_text(engines)}\u2026")

    def add(self, result=True):
        self._flow.add(result)
        if result and not self._flowing:
            self._flowing = True
            self._bar.set_description_str("", refresh=False)
            self._bar.bar_format = self._COUNTED_FORMAT if self._total else self._OPEN_ENDED_FORMAT
        self._bar.set_postfix_str(self._flow.describe(self._unit), refresh=False)
        self._bar.update(1)

    def say(self, message):
        self._bar.write(f"kvr: {message}", file=sys.stderr)

    def close(self):
        self._bar.close()


def make_progress(show_bar, total):
    return TerminalProgress(total) if show_bar else QuietProgress()
