"""Fixtures of the module's tests: the tool beside the module, the sample photos, the corpus,
and photos made in code."""
import os
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image as PILImage

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = Path(os.environ.get("ORVO_SAMPLES", ROOT / "samples"))
SHARED = Path(os.environ.get("ORVO_SHARED_DIR", ROOT.parent / "shared"))
CORPUS = SHARED / "corpus"


@pytest.fixture(scope="session")
def tool() -> str:
    """The orvo tool of the same build."""
    path = os.environ.get("ORVO_TOOL") or shutil.which("orvo")
    if not path:
        pytest.skip("ORVO_TOOL is not set (CTest sets it)")
    return path


def run_tool(tool: str, *args: str, statuses=(0,)) -> subprocess.CompletedProcess:
    done = subprocess.run([tool, *args], capture_output=True, text=True, check=False)
    assert done.returncode in statuses, done.stderr
    return done


@pytest.fixture(scope="session")
def corpus_jpegs() -> list[Path]:
    real = CORPUS / "real"
    if not real.is_dir():
        pytest.skip(f"{real} is absent")
    return sorted(p for p in real.rglob("*") if p.is_file())


@pytest.fixture(scope="session")
def corpus_all(corpus_jpegs) -> list[Path]:
    """The real photos and the broken files that crashed other readers."""
    return corpus_jpegs + sorted(p for p in (CORPUS / "malformed").rglob("*") if p.is_file())


def photo_pixels(width: int, height: int, seed: int = 1) -> np.ndarray:
    """Smooth gradients with noise, so that JPEG keeps them close and every pixel differs."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // max(1, width - 1), y * 255 // max(1, height - 1),
                     (x + y) * 127 // max(1, width + height - 2)], axis=-1)
    return np.clip(base + rng.integers(-8, 9, base.shape), 0, 255).astype(np.uint8)


@pytest.fixture
def make_jpeg(tmp_path):
    """make_jpeg(name, width, height, orientation=None): a JPEG photo with an EXIF block."""
    def make(name: str, width: int, height: int, orientation=None, **exif_tags) -> Path:
        path = tmp_path / name
        exif = PILImage.Exif()
        exif[0x0110] = "Test Camera"
        if orientation is not None:
            exif[0x0112] = orientation
        for tag, value in exif_tags.items():
            exif[int(tag[1:], 16)] = value
        PILImage.fromarray(photo_pixels(width, height)).save(path, quality=92, exif=exif)
        return path
    return make
