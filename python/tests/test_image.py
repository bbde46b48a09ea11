"""orvo.open and the image object: the numpy view pixel for pixel against `orvo convert`, each
call against the tool's option of the same name, and the view's lifetime."""
import gc
import weakref

import numpy as np
import pytest
from PIL import Image as PILImage

import orvo
from conftest import SAMPLES, run_tool


def converted(tool, tmp_path, source, *options) -> np.ndarray:
    out = tmp_path / "converted.png"
    run_tool(tool, "convert", str(source), str(out), "--force", *options)
    return np.asarray(PILImage.open(out).convert("RGB"))


def test_the_view_is_the_buffer_without_a_copy():
    image = orvo.open(SAMPLES / "sunset.jpg")
    a = np.asarray(image)
    assert a.shape == (image.height, image.width, 3) and a.dtype == np.uint8
    assert not a.flags["OWNDATA"] and a.flags["C_CONTIGUOUS"]
    assert np.shares_memory(a, np.asarray(image))
    a[0, 0] = (1, 2, 3)  # writable: the object's own pixels
    assert tuple(np.asarray(image)[0, 0]) == (1, 2, 3)
    assert memoryview(image).shape == (image.height, image.width, 3)


@pytest.mark.parametrize("orientation", range(1, 9))
def test_view_equals_convert_for_each_orientation(tool, tmp_path, make_jpeg, orientation):
    path = make_jpeg(f"o{orientation}.jpg", 37, 21, orientation)
    image = orvo.open(path)
    assert image.orientation == orientation
    assert np.array_equal(np.asarray(image),
                          converted(tool, tmp_path, path, "--keep-orientation"))
    image.upright()
    assert image.orientation == 1
    assert np.array_equal(np.asarray(image), converted(tool, tmp_path, path))


def test_view_equals_convert_over_corpus_photos(tool, tmp_path, corpus_jpegs):
    """Real cameras' files: profiles, orientations, progressive and odd-sized pictures."""
    compared = 0
    for path in corpus_jpegs[::12]:
        try:
            image = orvo.open(path)
        except orvo.Error:
            continue
        image.upright()
        assert np.array_equal(np.asarray(image), converted(tool, tmp_path, path)), path
        compared += 1
    assert compared >= 10


def test_a_load_for_a_size_equals_convert_fit(tool, tmp_path):
    path = SAMPLES / "sunset.jpg"
    image = orvo.open(path, size=100)
    assert max(image.width, image.height) == 100
    assert np.array_equal(np.asarray(image),
                          converted(tool, tmp_path, path, "--fit", "100", "--keep-orientation"))
    assert orvo.open(path, size=5000).width == orvo.open(path).width  # never enlarged


def test_the_calls_equal_the_tools_options(tool, tmp_path):
    path = SAMPLES / "tiles.jpg"
    steps = [
        (lambda i: i.rotate("right"), ["--rotate", "right"]),
        (lambda i: i.rotate("left"), ["--rotate", "left"]),
        (lambda i: i.fit(50), ["--fit", "50", "--full-decode"]),
        (lambda i: i.sharpen(150, 1.5, 2), ["--sharpen", "150", "1.5", "2"]),
        (lambda i: (i.fit(40, keep_original=True), i.undo_fit()),
         ["--full-decode", "--fit", "40", "--keep-original", "--undo-resize"]),
    ]
    for call, options in steps:
        image = orvo.open(path)
        image.upright()
        call(image)
        expected = converted(tool, tmp_path, path, *options)
        assert np.array_equal(np.asarray(image), expected), options


def test_undo_sharpen_and_mirror(make_jpeg):
    image = orvo.open(make_jpeg("m.jpg", 30, 20))
    before = np.array(image)
    image.sharpen(300, 2.0, 0, keep_original=True)
    assert not np.array_equal(np.asarray(image), before)
    image.undo_sharpen()
    assert np.array_equal(np.asarray(image), before)
    image.mirror()
    assert np.array_equal(np.asarray(image), before[:, ::-1])
    with pytest.raises(orvo.Error, match="no picture was kept"):
        image.undo_fit()
    with pytest.raises(ValueError):
        image.rotate("up")


def test_histogram_counts_the_view(tool, tmp_path):
    image = orvo.open(SAMPLES / "sunset.jpg")
    grey, red, green, blue = image.histogram()
    a = np.asarray(image)
    for counts, channel in ((red, 0), (green, 1), (blue, 2)):
        assert counts.dtype == np.int32 and counts.shape == (256,)
        assert np.array_equal(counts, np.bincount(a[..., channel].ravel(), minlength=256))
    assert grey.sum() == image.width * image.height
    table = run_tool(tool, "histogram", str(SAMPLES / "sunset.jpg")).stdout.splitlines()
    rows = np.array([list(map(int, line.split())) for line in table if not line.startswith("#")])
    assert np.array_equal(rows[:, 1:], np.stack([grey, red, green, blue], axis=1))


def test_colour_profile_and_srgb(tool, tmp_path, corpus_jpegs):
    path = next(p for p in corpus_jpegs if p.name == "fern_green.jpg")  # Adobe RGB (1998)
    image = orvo.open(path)
    assert image.icc_profile is not None and b"acsp" in image.icc_profile[:64]
    image.upright()
    assert image.to_srgb()
    assert np.array_equal(np.asarray(image), converted(tool, tmp_path, path, "--srgb"))
    assert not orvo.open(SAMPLES / "sunset.jpg").to_srgb()  # no profile: nothing to convert


@pytest.mark.parametrize("name", ["out.jpg", "out.png", "out.tif", "out.psd", "out.webp"])
def test_save_equals_convert(tool, tmp_path, name):
    image = orvo.open(SAMPLES / "tiles.jpg")
    image.upright()
    lossy = name.endswith((".jpg", ".webp"))
    image.save(tmp_path / name, quality=80 if lossy else None)
    quality = ["--quality", "80"] if lossy else []
    run_tool(tool, "convert", str(SAMPLES / "tiles.jpg"), str(tmp_path / ("tool-" + name)),
             *quality)
    assert (tmp_path / name).read_bytes() == (tmp_path / ("tool-" + name)).read_bytes()


def test_save_carries_metadata_or_strips_it(tmp_path):
    image = orvo.open(SAMPLES / "sunset.jpg")
    image.save(tmp_path / "kept.jpg")
    image.save(tmp_path / "bare.jpg", strip=True)
    assert orvo.exif_summary(tmp_path / "kept.jpg")["camera"] == "Orvo Sample Camera"
    assert orvo.tags(tmp_path / "bare.jpg") == []
    with pytest.raises(ValueError):
        image.save(tmp_path / "x.gif")
    with pytest.raises(ValueError):
        image.save(tmp_path / "x.jpg", quality=0)
    with pytest.raises(ValueError, match="--quality applies to"):
        image.save(tmp_path / "x.png", quality=50)


def test_the_view_keeps_the_image_alive():
    image = orvo.open(SAMPLES / "tiles.jpg")
    expected = np.array(image)
    gone = weakref.ref(image)
    view = np.asarray(image)
    del image
    gc.collect()
    assert gone() is not None
    assert np.array_equal(view, expected)
    del view
    gc.collect()
    assert gone() is None


def test_a_view_stops_calls_that_replace_the_buffer():
    image = orvo.open(SAMPLES / "tiles.jpg")
    view = np.asarray(image)
    for call in (lambda: image.rotate("right"), lambda: image.fit(10), image.close,
                 image.upright, image.mirror, lambda: image.sharpen(100, 1.0, 0)):
        with pytest.raises(BufferError):
            call()
    grey, _, _, _ = image.histogram()  # reading calls go on
    assert grey.sum() == view.shape[0] * view.shape[1]
    with image:
        pass  # leaving the block with a view alive leaves the image to the collector
    assert np.asarray(image).shape == view.shape
    height, width, _ = view.shape
    del view
    image.rotate("right")
    assert (image.width, image.height) == (height, width)


def test_a_closed_image():
    with orvo.open(SAMPLES / "tiles.jpg") as image:
        assert image.width > 0
    assert repr(image) == "<orvo.Image closed>"
    with pytest.raises(orvo.Error, match="closed"):
        image.width
    with pytest.raises(BufferError):
        memoryview(image)
