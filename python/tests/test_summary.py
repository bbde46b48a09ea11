"""exif_summary and tags against the tool's `info --json` and `tags`, on the samples and the
corpus."""
import json

import pytest

import orvo
from conftest import SAMPLES, run_tool

FIELDS = ["camera", "date", "exposure", "aperture", "focal_length", "iso", "flash",
          "orientation", "comment", "make", "width", "height"]


def test_summary_of_a_sample():
    s = orvo.exif_summary(SAMPLES / "sunset.jpg")
    assert list(s) == FIELDS
    assert s["camera"] == "Orvo Sample Camera"
    assert s["orientation"] == 1
    assert s["flash"] is False
    assert isinstance(s["comment"], str)


def test_summary_says_none_where_the_file_is_silent(make_jpeg):
    s = orvo.exif_summary(make_jpeg("plain.jpg", 16, 16))
    assert s["camera"] == "Test Camera"
    assert s["flash"] is False  # the reader says "No" for a file without the flash tag
    assert (s["width"], s["height"]) == (16, 16)
    assert all(s[f] is None for f in FIELDS if f not in ("camera", "flash", "width", "height"))


@pytest.mark.parametrize("strict", [False, True])
def test_summary_equals_the_tools_json_over_the_corpus(tool, corpus_all, strict):
    """The same reader under both, with the same rules: every field as `orvo info --json` gives
    it, and a failure where it fails."""
    options = ["--strict"] if strict else []
    done = run_tool(tool, "info", "--json", *options, *map(str, corpus_all), statuses=(0, 1))
    by_file = {r["file"]: r for r in map(json.loads, done.stdout.splitlines())}
    checked = 0
    for path in corpus_all:
        expected = by_file[str(path)]
        if "error" in expected:
            with pytest.raises(orvo.Error) as caught:
                orvo.exif_summary(path, strict=strict)
            assert str(caught.value) == f"{path}: {expected['error']}"
            continue
        assert orvo.exif_summary(path, strict=strict) == {f: expected[f] for f in FIELDS}, path
        checked += 1
    assert checked > 150


def test_pictures_of_other_kinds(tool, tmp_path):
    raw = SAMPLES / "synthetic_raw.tif"
    done = run_tool(tool, "info", "--json", str(raw))
    expected = json.loads(done.stdout)
    assert orvo.exif_summary(raw) == {f: expected[f] for f in FIELDS}
    assert orvo.exif_summary(raw)["camera"]
    from PIL import Image as PILImage
    bare = tmp_path / "bare.png"
    PILImage.new("RGB", (4, 4)).save(bare)
    assert set(orvo.exif_summary(bare).values()) == {None, False}  # no EXIF block: nothing said


@pytest.mark.parametrize("name", ["sunset.jpg", "synthetic_raw.tif"])
def test_tags_equal_the_tools_lines(tool, name):
    got = orvo.tags(SAMPLES / name)
    assert got and all(isinstance(t, int) for _, _, t, _ in got)
    lines = [f"{g} {n} 0x{t:04x} {v}".rstrip() for g, n, t, v in got]
    assert lines == run_tool(tool, "tags", str(SAMPLES / name)).stdout.splitlines()


def test_tags_of_a_picture_without_exif(tmp_path):
    from PIL import Image as PILImage
    path = tmp_path / "bare.png"
    PILImage.new("RGB", (4, 4)).save(path)
    assert orvo.tags(path) == []


def test_tags_keep_each_threads_own_lines(corpus_jpegs):
    """The trace reaches every listener; each call keeps the lines of its own thread."""
    from concurrent.futures import ThreadPoolExecutor
    files = corpus_jpegs[:40]
    alone = [orvo.tags(p) for p in files]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(orvo.tags, files * 2))
    assert together == alone * 2


def test_paths_may_be_str_bytes_or_pathlike():
    p = SAMPLES / "tiles.jpg"
    assert orvo.exif_summary(str(p)) == orvo.exif_summary(bytes(p)) == orvo.exif_summary(p)
    with pytest.raises(TypeError):
        orvo.exif_summary(42)
