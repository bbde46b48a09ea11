"""orvo.thumbnail: the bytes `orvo thumbs` writes, with each of its options."""
import io

import pytest
from PIL import Image as PILImage

import orvo
from conftest import SAMPLES, run_tool


def tool_thumbnail(tool, tmp_path, source, *options) -> bytes:
    out = tmp_path / "tool"
    run_tool(tool, "thumbs", str(source), "--out", str(out), "--force", *options)
    (made,) = (p for p in out.iterdir() if p.name != ".orvo-index")  # the folder's index
    data = made.read_bytes()
    made.unlink()
    return data


CASES = [
    ({}, []),
    ({"format": "png"}, ["--format", "png"]),
    ({"quality": 60}, ["--quality", "60"]),
    ({"full_decode": True}, ["--full-decode"]),
    ({"keep_orientation": True}, ["--keep-orientation"]),
    ({"keep_profile": True}, ["--keep-profile"]),
    ({"strip": True}, ["--strip"]),
    ({"format": "webp", "quality": 70}, ["--format", "webp", "--quality", "70"]),
    ({"subsampling": "444"}, ["--subsampling", "444"]),
    ({"format": "tif"}, ["--format", "tif"]),
]


@pytest.mark.parametrize("keywords,options", CASES)
def test_bytes_equal_the_tools_thumbnail(tool, tmp_path, make_jpeg, keywords, options):
    source = make_jpeg("o6.jpg", 300, 200, 6)
    assert orvo.thumbnail(source, 64, **keywords) == tool_thumbnail(
        tool, tmp_path, source, "--fit", "64", *options)


def test_corpus_and_raw_thumbnails_equal_the_tools(tool, tmp_path, corpus_jpegs):
    for source in corpus_jpegs[::20] + [SAMPLES / "synthetic_raw.tif"]:
        settings = orvo.Settings(EnableRAWCache=False)
        assert orvo.thumbnail(source, 96, settings=settings) == tool_thumbnail(
            tool, tmp_path, source, "--fit", "96", "--set", "EnableRAWCache=false"), source


def test_written_to_out(tmp_path):
    out = tmp_path / "t.jpg"
    out.write_bytes(b"old")
    assert orvo.thumbnail(SAMPLES / "sunset.jpg", 100, out=out) is None
    with PILImage.open(out) as t:
        assert max(t.size) == 100 and t.format == "JPEG"
    assert orvo.exif_summary(out)["camera"] == "Orvo Sample Camera"  # metadata carried
    assert out.read_bytes() == orvo.thumbnail(SAMPLES / "sunset.jpg", 100)


def test_small_pictures_keep_their_size():
    with PILImage.open(io.BytesIO(orvo.thumbnail(SAMPLES / "tiles.jpg", 4000))) as t:
        image = orvo.open(SAMPLES / "tiles.jpg")
        assert t.size == (image.width, image.height)


@pytest.mark.parametrize("keywords,error", [
    ({"size": 0}, ValueError), ({"size": 65536}, ValueError), ({"quality": 101}, ValueError),
    ({"format": "gif"}, ValueError), ({"format": "png", "quality": 50}, ValueError),
    ({"format": "webp", "subsampling": "444"}, ValueError), ({"subsampling": "422"}, ValueError),
])
def test_bad_arguments(keywords, error):
    arguments = {"size": 64, **keywords}
    with pytest.raises(error):
        orvo.thumbnail(SAMPLES / "tiles.jpg", **arguments)


def test_never_replaces_the_picture_or_a_folder(tmp_path, make_jpeg):
    source = make_jpeg("p.jpg", 50, 40)
    before = source.read_bytes()
    with pytest.raises(orvo.Error, match="the picture itself"):
        orvo.thumbnail(source, 20, out=source)
    assert source.read_bytes() == before
    with pytest.raises(orvo.NotAFileError):
        orvo.thumbnail(source, 20, out=tmp_path)
