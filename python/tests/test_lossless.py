"""orvo.rotate_lossless against `orvo rotate`: the same file bytes, the same refusals."""
import os
import shutil

import pytest

import orvo
from conftest import run_tool

TURNS = [("right", "--right"), ("left", "--left"), ("auto", "--auto")]


@pytest.mark.parametrize("turn,option", TURNS)
def test_turns_equal_the_tools(tool, tmp_path, make_jpeg, turn, option):
    mine = make_jpeg("mine.jpg", 64, 48, 6)
    theirs = tmp_path / "theirs.jpg"
    shutil.copy(mine, theirs)
    result = orvo.rotate_lossless(mine, turn)
    run_tool(tool, "rotate", option, str(theirs))
    assert mine.read_bytes() == theirs.read_bytes()
    assert result.turned and result.orientation == 6
    assert (result.trimmed_columns, result.trimmed_rows) == (0, 0)
    assert orvo.exif_summary(mine)["orientation"] == 1


def test_trims_or_refuses_partial_blocks(make_jpeg):
    path = make_jpeg("odd.jpg", 47, 33)
    before = path.read_bytes()
    with pytest.raises(orvo.NotPerfectError, match="not whole coding blocks"):
        orvo.rotate_lossless(path, "right", perfect=True)
    assert path.read_bytes() == before
    result = orvo.rotate_lossless(path, "right")
    assert result.turned and (result.trimmed_columns, result.trimmed_rows) == (0, 1)
    image = orvo.open(path)
    assert (image.width, image.height) == (32, 47)


def test_already_upright(make_jpeg):
    path = make_jpeg("up.jpg", 32, 32, 1)
    before = path.read_bytes()
    result = orvo.rotate_lossless(path, "auto")
    assert not result.turned and result.orientation == 1
    assert path.read_bytes() == before
    with pytest.raises(ValueError):
        orvo.rotate_lossless(path, "half")


def test_refuses_read_only_files(make_jpeg):
    path = make_jpeg("ro.jpg", 32, 32, 6)
    os.chmod(path, 0o444)
    before = path.read_bytes()
    with pytest.raises(orvo.ReadOnlyError, match="read-only") as caught:
        orvo.rotate_lossless(path, "auto")
    assert isinstance(caught.value, PermissionError) and caught.value.path == str(path)
    assert path.read_bytes() == before


def test_other_hard_links_keep_the_photo(make_jpeg, tmp_path):
    path = make_jpeg("l.jpg", 32, 32, 6)
    before = path.read_bytes()
    os.link(path, tmp_path / "other-name.jpg")
    result = orvo.rotate_lossless(path, "auto")
    assert result.turned and result.other_names == 1
    assert (tmp_path / "other-name.jpg").read_bytes() == before
    assert path.read_bytes() != before
