"""orvo.cluster against `orvo thumbs` on a real scheduler and workers: the same names and
pixels, a worker killed mid-run, re-runs, the command's statuses."""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import orvo
import pytest
from PIL import Image

from conftest import SAMPLES, Cluster
from orvo.cluster import thumbnails
from orvo.cluster.tasks import make_thumbnails

INDEX = ".orvo-index"


def tool_json(tool: str, *args: str) -> dict[str, dict]:
    done = subprocess.run([tool, *args, "--json"], capture_output=True, text=True, check=False)
    assert done.returncode in (0, 1), done.stderr
    return {line["source"]: line for line in map(json.loads, done.stdout.splitlines())}


def files_below(folder: Path) -> set[str]:
    return {str(p.relative_to(folder)) for p in folder.rglob("*")
            if p.is_file() and not p.name.startswith(INDEX)}


def temporaries_below(folder: Path) -> list[Path]:
    return [p for p in folder.rglob("*.tmp") if ".orvo-" in p.name]


def pixels(path: Path) -> np.ndarray:
    with Image.open(path) as image:
        image.load()  # a truncated file raises here
        return np.asarray(image.convert("RGB"), dtype=np.int16)


def test_thumbnails_are_those_of_orvo_thumbs(cluster: Cluster, tool: str, corpus: Path,
                                             tmp_path: Path) -> None:
    ours, theirs = tmp_path / "made", tmp_path / "tool"
    run = thumbnails(corpus, ours, "256,1440", client=cluster.address, progress=False)
    expected = tool_json(tool, "thumbs", "-r", str(corpus), "--out", str(theirs),
                         "--fit", "256,1440")

    statuses = {r.source: r.status for r in run.records}
    assert statuses == {source: line["status"] for source, line in expected.items()}
    assert run.count("made") > 150
    for record in run.records:
        wanted = expected[record.source]["output"] or []
        assert [str(Path(o).relative_to(ours)) for o in record.outputs] == \
            [str(Path(o).relative_to(theirs)) for o in wanted], record.source
    assert files_below(ours) == files_below(theirs)
    worst = 0
    for name in files_below(ours):
        a, b = pixels(ours / name), pixels(theirs / name)
        assert a.shape == b.shape, name
        worst = max(worst, int(np.abs(a - b).max(initial=0)))
    assert worst <= 1
    assert not temporaries_below(ours)

    again = thumbnails(corpus, ours, [256, 1440], client=cluster.address, progress=False)
    assert again.count("up to date") == run.count("made") and again.count("made") == 0
    # The tool reads the cluster's index as its own.
    rerun = tool_json(tool, "thumbs", "-r", str(corpus), "--out", str(ours), "--fit",
                      "256,1440")
    assert sum(line["status"] == "up to date" for line in rerun.values()) == run.count("made")


def test_a_worker_killed_mid_run(cluster: Cluster, tool: str, corpus: Path,
                                 tmp_path: Path) -> None:
    tree = tmp_path / "photos"
    for copy in range(3):
        shutil.copytree(corpus, tree / str(copy))
    out = tmp_path / "thumbs"
    result = {}

    def run() -> None:
        result["run"] = thumbnails(tree, out, "256,1440", client=cluster.address, batch=4,
                                   progress=False)

    worker = threading.Thread(target=run)
    worker.start()
    deadline = time.monotonic() + 60
    while len(files_below(out) if out.is_dir() else ()) < 40 and time.monotonic() < deadline:
        time.sleep(0.01)
    assert worker.is_alive(), "the run ended before a worker could be killed"
    victim = cluster.workers[0]
    os.kill(victim.pid, signal.SIGKILL)
    worker.join(timeout=300)
    assert not worker.is_alive()
    assert victim.wait() == -signal.SIGKILL

    made = result["run"]
    expected = tool_json(tool, "thumbs", "-r", str(tree), "--out", str(tmp_path / "tool"),
                         "--fit", "256,1440")
    assert {r.source: r.status for r in made.records} == \
        {source: line["status"] for source, line in expected.items()}
    assert files_below(out) == files_below(tmp_path / "tool")
    for name in files_below(out):
        pixels(out / name)
    assert not temporaries_below(out)

    again = thumbnails(tree, out, "256,1440", client=cluster.address, progress=False)
    assert again.count("up to date") == made.count("made") > 0
    assert again.count("made") == 0


def test_a_task_run_twice_makes_each_thumbnail_once(tmp_path: Path) -> None:
    """A retried task writes new temporaries for the same names; only the result that comes
    back is put in place, and the lost run's temporaries go at the end."""
    out = tmp_path / "thumbs"
    options = {"fit": "64,32"}
    with orvo.ThumbsPlan([SAMPLES], out, options, recursive=True) as plan:
        items = [(i, file, outputs, make)
                 for i, (file, outputs, make, status, _) in enumerate(plan.pictures())
                 if status == "to make"]
        assert items
        lost = make_thumbnails(items, options)
        kept = make_thumbnails(items, options)
        assert len(temporaries_below(out)) == 2 * sum(sum(m) for *_, m in items)
        for index, temporaries, reason in kept:
            assert reason is None
            for size, temporary in enumerate(temporaries):
                assert plan.put_in_place(index, size, temporary) is None
        with pytest.raises(ValueError):  # never a file that is no temporary of the output
            plan.put_in_place(items[0][0], 0, str(SAMPLES / "sunset.jpg"))
        plan.remove_temporaries()
    assert not temporaries_below(out)
    assert all(all(t is not None and not os.path.exists(t) for t in ts) for _, ts, _ in lost)
    names = files_below(out)
    assert len(names) == sum(len(outputs) for _, _, outputs, _ in items)


def test_a_picture_changed_while_its_thumbnail_is_made_is_made_again(tmp_path: Path) -> None:
    """The index records the picture as the plan found it, before it was read."""
    photos = tmp_path / "photos"
    photos.mkdir()
    shutil.copy(SAMPLES / "sunset.jpg", photos)
    out = tmp_path / "thumbs"
    options = {"fit": "64"}
    with orvo.ThumbsPlan([photos], out, options, recursive=True) as plan:
        items = [(i, file, outputs, make)
                 for i, (file, outputs, make, _, _) in enumerate(plan.pictures())]
        with open(photos / "sunset.jpg", "ab") as photo:
            photo.write(b"\0")  # changed after the plan, before the thumbnail is in place
        for index, temporaries, reason in make_thumbnails(items, options):
            assert reason is None
            assert plan.put_in_place(index, 0, temporaries[0]) is None
    with orvo.ThumbsPlan([photos], out, options, recursive=True) as plan:
        assert [status for _, _, _, status, _ in plan.pictures()] == ["to make"]


def cluster_command(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "orvo.cluster", *args], capture_output=True,
                          text=True, check=False, timeout=300)


def test_the_command_and_its_statuses(tool: str, tmp_path: Path) -> None:
    photos = tmp_path / "photos"
    shutil.copytree(SAMPLES, photos)
    (photos / "broken.jpg").write_bytes(b"\xff\xd8\xff\xe0 not a photo")

    usage = cluster_command("thumbs", "-r", str(photos), "--out", str(tmp_path / "t"))
    assert usage.returncode == 2 and "--fit" in usage.stderr
    assert cluster_command("thumbs", str(photos), "--out", str(tmp_path / "t"), "--fit", "64",
                           "--scheduler", "tcp://x:1", "--local", "1").returncode == 2

    done = cluster_command("thumbs", "-r", str(photos), "--out", str(tmp_path / "t"),
                           "--fit", "64", "--local", "1", "--json")
    assert done.returncode == 1, done.stderr
    lines = {Path(line["source"]).name: line for line in map(json.loads,
                                                           done.stdout.splitlines())}
    assert lines["broken.jpg"]["status"] == "failed" and "broken.jpg" in done.stderr
    assert lines["sunset.jpg"]["status"] == "made"
    (photos / "broken.jpg").unlink()
    again = cluster_command("thumbs", "-r", str(photos), "--out", str(tmp_path / "t"),
                            "--fit", "64", "--local", "1")
    assert again.returncode == 0 and " 0 made" in again.stdout, again.stdout
    tool_again = subprocess.run([tool, "thumbs", "-r", str(photos), "--out", str(tmp_path / "t"),
                                 "--fit", "64"], capture_output=True, text=True, check=False)
    assert tool_again.returncode == 0 and " 0 made" in tool_again.stdout + tool_again.stderr, \
        tool_again.stderr

    png = cluster_command("thumbs", str(photos / "sunset.jpg"), "--out", str(tmp_path / "p"),
                          "--fit", "64", "--format", "png", "--local", "1")
    assert png.returncode == 0, png.stderr
    assert (tmp_path / "p" / "sunset.png").is_file()

    info = cluster_command("summaries", "-r", str(photos), "--json", "--local", "1")
    assert info.returncode == 0, info.stderr
    tool_info = subprocess.run([tool, "info", "-r", "--json", str(photos)], capture_output=True,
                               text=True, check=True)
    def by_file(text: str) -> dict[str, dict]:
        return {line["file"]: line for line in map(json.loads, text.splitlines())}

    assert by_file(info.stdout) == by_file(tool_info.stdout)
