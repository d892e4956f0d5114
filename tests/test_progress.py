"""The rate and time left of a batch, on a clock the test moves."""

import pytest

from kvr.progress import FlowRate, clock_text


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def flow_after(events, engines=1, total=None):
    """A FlowRate fed (time, is a result) events; the clock is left at the last time."""
    clock = Clock()
    flow = FlowRate(total, engines, clock=clock)
    for time, result in events:
        clock.now = time
        flow.add(result)
    return flow, clock


def steady(start, count, every):
    return [(start + step * every, True) for step in range(count)]


@pytest.mark.parametrize("events, engines, at, expected", [
    # seven seconds of start-up, then two results a second: the rate is 2, not 5 in 9 s
    (steady(7.0, 5, 0.5), 1, 9.0, 2.0),
    # four engines each deliver their first result at once; the burst does not count as speed
    ([(7.0, True)] * 4 + steady(7.25, 8, 0.25), 4, 9.0, 4.0),
    # bad lines read while the engine starts do not start the clock
    ([(0.1, False), (0.2, False)] + steady(7.0, 5, 0.5), 1, 9.0, 2.0),
    # too early to tell: less than a second of flow, or fewer results than engines
    (steady(7.0, 3, 0.2), 1, 7.5, None),
    ([(7.0, True)] * 3, 4, 20.0, None),
    ([], 1, 30.0, None),
])
def test_rate_counts_from_when_results_flow(events, engines, at, expected):
    flow, clock = flow_after(events, engines)
    clock.now = at
    assert flow.rate() == expected


def test_time_left_and_how_it_reads():
    flow, clock = flow_after(steady(7.0, 5, 0.5), total=125)
    assert flow.seconds_left() == pytest.approx(60.0)
    assert flow.describe("request") == "2.0 requests/s, 1:00 left"
    still_starting, _ = flow_after([(3.0, False)], total=125)
    assert (still_starting.seconds_left(), still_starting.describe("request")) == (None, "measuring the rate")
    no_total, _ = flow_after(steady(7.0, 5, 0.5))
    assert no_total.describe("prompt") == "2.0 prompts/s"


@pytest.mark.parametrize("seconds, text", [(0, "0:00"), (42.4, "0:42"), (725, "12:05"), (3723, "1:02:03")])
def test_clock_text(seconds, text):
    assert clock_text(seconds) == text
