"""Each kind of failure raises its orvo.Error subclass, with the library's reason and the file."""
import os
import struct
import zlib

import pytest

import orvo
from conftest import SAMPLES


def png_bytes(width: int, height: int, idat: bytes) -> bytes:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


@pytest.fixture
def faulty(tmp_path, make_jpeg):
    """name -> a file that shows one kind of failure."""
    jpeg = make_jpeg("whole.jpg", 64, 48).read_bytes()
    files = {
        "missing": tmp_path / "missing.jpg",
        "folder": tmp_path,
        "text": tmp_path / "notes.jpg",
        "cut_jpeg": tmp_path / "cut.jpg",           # the scan ends half-way
        "cut_sections": tmp_path / "sections.jpg",  # ends within its marker sections
        "short_png": tmp_path / "short.png",        # its pixel data too short for its size
        "huge_png": tmp_path / "huge.png",          # 100000 x 100000 declared
        "pipe": tmp_path / "pipe.jpg",              # never waited on
    }
    files["text"].write_text("not a picture\n")
    files["cut_jpeg"].write_bytes(jpeg[: len(jpeg) // 2])
    files["cut_sections"].write_bytes(jpeg[:30])
    files["short_png"].write_bytes(png_bytes(4, 4, zlib.compress(b"\0" * 10)))
    files["huge_png"].write_bytes(png_bytes(100000, 100000, zlib.compress(b"\0" * 10)))
    os.mkfifo(files["pipe"])
    return files


LOADS = [
    ("missing", orvo.NotFoundError, "No such file or directory"),
    ("folder", orvo.NotAFileError, "is a folder"),
    ("pipe", orvo.NotAFileError, "not a regular file"),
    ("text", orvo.NotAPictureError, "not a picture"),
    ("cut_jpeg", orvo.DamagedError, "Premature end of JPEG file"),
    ("short_png", orvo.DamagedError, "damaged or truncated"),
    ("huge_png", orvo.TooLargeError, "too large"),
]


@pytest.mark.parametrize("name,error,reason", LOADS)
@pytest.mark.parametrize("call", [orvo.open, lambda p: orvo.thumbnail(p, 64)],
                         ids=["open", "thumbnail"])
def test_loads(faulty, name, error, reason, call):
    with pytest.raises(error, match=reason) as caught:
        call(faulty[name])
    assert isinstance(caught.value, orvo.Error)
    assert caught.value.path == str(faulty[name])
    assert str(caught.value).startswith(str(faulty[name]) + ": ")


SUMMARIES = [
    ("missing", orvo.NotFoundError, "No such file or directory"),
    ("folder", orvo.NotAFileError, ""),
    ("pipe", orvo.NotAFileError, ""),
    ("text", orvo.NotAPictureError, "not a picture whose EXIF data orvo reads"),
    ("cut_sections", orvo.DamagedError, "Premature end of file"),
]


@pytest.mark.parametrize("name,error,reason", SUMMARIES)
def test_summaries(faulty, name, error, reason):
    with pytest.raises(error, match=reason):
        orvo.exif_summary(faulty[name])


@pytest.mark.parametrize("name,error", [("missing", orvo.NotFoundError),
                                        ("folder", orvo.NotAFileError),
                                        ("pipe", orvo.NotAFileError)])
def test_tags_of_unreadable_files(faulty, name, error):
    with pytest.raises(error):
        orvo.tags(faulty[name])


def test_unsupported_variant():
    twelve_bit = SAMPLES.parent.parent / "shared" / "faults" / "jpeg12bit.jpg"
    if not twelve_bit.is_file():
        pytest.skip(f"{twelve_bit} is absent")
    with pytest.raises(orvo.UnsupportedError, match="precision 12"):
        orvo.open(twelve_bit)


@pytest.mark.parametrize("name,error", [("missing", orvo.NotFoundError),
                                        ("text", orvo.NotAPictureError),
                                        ("cut_jpeg", orvo.DamagedError),
                                        ("short_png", orvo.NotAPictureError)])
def test_lossless_turns(faulty, name, error):
    with pytest.raises(error):
        orvo.rotate_lossless(faulty[name], "right")


def test_python_kinds():
    """Each kind is also the built-in exception a Python caller catches for it."""
    assert issubclass(orvo.NotFoundError, FileNotFoundError)
    assert issubclass(orvo.ReadOnlyError, PermissionError)
    assert issubclass(orvo.OutOfMemoryError, MemoryError)
    assert issubclass(orvo.SettingsError, ValueError)
    assert all(issubclass(getattr(orvo, n), orvo.Error) for n in dir(orvo) if n.endswith("Error"))


def test_a_save_that_cannot_be_written(tmp_path):
    image = orvo.open(SAMPLES / "tiles.jpg")
    with pytest.raises(orvo.FileError, match="cannot create it in") as caught:
        image.save(tmp_path / "no" / "such" / "folder.jpg")
    assert caught.value.path.endswith("folder.jpg")


def test_out_of_memory(tmp_path):
    """A picture whose pixels do not fit in the memory the process may have, in a process of its
    own whose address space is limited."""
    import subprocess
    import sys
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer's shadow memory does not fit in a limited address space")
    path = tmp_path / "9000.png"
    path.write_bytes(png_bytes(9000, 9000, zlib.compress(b"\0" * 10)))  # 243 MB of pixels
    script = f"""
import resource, orvo
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (100 << 20),) * 2)
try:
    orvo.open({str(path)!r})
except orvo.OutOfMemoryError as e:
    print(isinstance(e, MemoryError), e)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    assert done.stdout.startswith("True ") and "out of memory" in done.stdout, done.stdout
