"""kvr.dask on a real LocalCluster of two worker processes."""

import itertools
import json
import pathlib

import pytest

pytest.importorskip("dask")
pytest.importorskip("distributed")
import dask.bag  # noqa: E402
import dask.dataframe  # noqa: E402
import pandas  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

import kvr.dask  # noqa: E402
from helpers import run_kvr  # noqa: E402

CORPUS = pathlib.Path(__file__).resolve().parents[1] / "bench" / "data" / "turkish.jsonl"


def without_duration(report):
    report = json.loads(json.dumps(report))
    report.get("metrics", {}).pop("duration_ms", None)
    return report


@pytest.fixture(scope="module")
def prompts():
    with open(CORPUS, encoding="utf-8") as source:
        texts = [json.loads(line)["text"] for line in source if line.strip()]
    return list(itertools.islice(itertools.cycle(texts), 500))


@pytest.fixture(scope="module")
def client():
    # Worker processes inherit this process's environment, so they find the
    # same offline encodings and sentence model.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as connected:
        yield connected


def test_a_bag_of_500_prompts_equals_the_single_process_results(client, engine, prompts):
    bag = dask.bag.from_sequence(prompts, npartitions=20)
    reports = kvr.dask.optimize_bag(bag, mode="mid").compute()
    assert [without_duration(report) for report in reports] == \
        [without_duration(engine.optimize_prompt(text, "mid")) for text in prompts]


def test_each_worker_builds_its_engine_once_for_all_its_partitions(client, prompts):
    for mode in ("min", "max"):
        bag = dask.bag.from_sequence(prompts[:80], npartitions=16)
        assert len(kvr.dask.optimize_bag(bag, mode=mode).compute()) == 80
    builds = client.run(kvr.dask.engine_builds)
    assert len(builds) == 2
    assert set(builds.values()) == {1}


def test_a_column_gains_the_optimised_text_and_counts(client, engine, prompts):
    texts = prompts[:12] + ["   ", None]
    # A "status" column of its own is replaced, and the new columns come last.
    frame = pandas.DataFrame({"id": range(len(texts)), "status": "draft", "prompt": texts})
    result = kvr.dask.optimize_column(dask.dataframe.from_pandas(frame, npartitions=3),
                                      "prompt", mode="max", model="gpt-4").compute()
    assert list(result.columns) == ["id", "prompt", *kvr.dask.RESULT_COLUMNS]
    assert list(result["id"]) == list(range(len(texts)))
    for row, text in zip(result.itertuples(index=False), texts[:-1]):
        report = engine.optimize_prompt(text, "max", "gpt-4")
        assert (row.optimized_text, row.status) == (report["optimized_text"], report["status"])
        for name in ("raw_tokens", "optimized_tokens", "saved_tokens", "savings_percentage"):
            expected = report["metrics"].get(name)
            value = getattr(row, name)
            assert (value == expected) if expected is not None else pandas.isna(value)
    missing = result.iloc[-1]
    assert all(pandas.isna(missing[name]) for name in kvr.dask.RESULT_COLUMNS)


def test_a_stream_through_the_scheduler_comes_back_in_input_order(client, engine, prompts):
    # Mixed modes, small chunks and a window of two make out-of-order
    # completion likely; the results must still follow the input.
    items = [(text, mode, None) for text, mode in zip(prompts[:45],
                                                      itertools.cycle(("min", "mid", "max")))]
    address = client.cluster.scheduler_address
    results = list(kvr.dask.optimize_on_cluster(address, iter(items), chunk_size=4, in_flight=2))
    assert [result.error for result in results] == [None] * len(items)
    assert [without_duration(result.report) for result in results] == \
        [without_duration(engine.optimize_prompt(*item)) for item in items]


@pytest.mark.parametrize("start, error, words", [
    (lambda: kvr.dask.optimize_bag(dask.bag.from_sequence(["a"]), mode="fast"),
     ValueError, "min, mid, max"),
    (lambda: kvr.dask.optimize_bag(dask.bag.from_sequence(["a"]), model=4),
     TypeError, "model"),
    (lambda: kvr.dask.optimize_column(
        dask.dataframe.from_pandas(pandas.DataFrame({"text": ["a"]}), npartitions=1), "prompt"),
     KeyError, "the columns are text"),
    (lambda: list(kvr.dask.optimize_on_cluster("tcp://127.0.0.1:1", [("a", "MAX", None)])),
     ValueError, "min, mid, max"),
], ids=["bag-mode", "bag-model", "column-name", "stream-mode"])
def test_bad_options_are_refused_before_any_work(start, error, words):
    with pytest.raises(error, match=words):
        start()


def test_a_prompt_that_is_not_text_is_named(client):
    bag = dask.bag.from_sequence(["Bu metni özetle.", 7], npartitions=1)
    with pytest.raises(TypeError, match="must be a string, not int"):
        kvr.dask.optimize_bag(bag).compute()


def test_kvr_batch_runs_a_file_through_the_scheduler(client, prompts, tmp_path):
    batch = tmp_path / "prompts.jsonl"
    batch.write_text("".join(json.dumps({"text": text}, ensure_ascii=False) + "\n" for text in prompts[:40]),
                     encoding="utf-8")
    here = run_kvr(["batch", str(batch), "--mode", "max", "--no-progress"], cwd=tmp_path)
    there = run_kvr(["batch", str(batch), "--mode", "max", "--no-progress", "--dask", client.scheduler.address],
                    cwd=tmp_path)
    assert (here.code, there.code) == (0, 0), there.err
    lines = [json.loads(line) for line in there.out.splitlines()]
    assert len(lines) == 40
    assert [without_duration(line) for line in lines] == \
        [without_duration(json.loads(line)) for line in here.out.splitlines()]
