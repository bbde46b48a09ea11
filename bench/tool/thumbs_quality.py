"""The quality of thumbnails against an exact reference: each photo decoded whole by Pillow,
turned upright by its EXIF orientation and resampled with LANCZOS (no reducing gap) to the
thumbnail's own size. Prints the mean and the worst PSNR (dB, over R, G and B) of each tool's
thumbnails.

Usage: thumbs_quality.py SET_FOLDER TOOL=THUMBNAIL_DIR...
A thumbnail is found as THUMBNAIL_DIR/<name>.jpg; photos whose name is not unique in the set are
left out, and so is a thumbnail that is not upright (counted apart): one whose proportions are not
the upright photo's, or that is nearer to the photo as stored than to the upright one.
"""
import collections
import math
import multiprocessing
import os
import sys

from PIL import Image, ImageOps

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from thumbs_bench import jpeg_files  # noqa: E402


def psnr(a, b):
    total = 0
    for x, y in zip(a.tobytes(), b.tobytes()):
        total += (x - y) * (x - y)
    if total == 0:
        return 99.0
    return 10 * math.log10(255 * 255 * len(a.tobytes()) / total)


def measure(job):
    photo, thumbs = job
    try:
        with Image.open(photo) as im:
            stored = im.convert("RGB")
            turned = im.getexif().get(0x0112, 1) not in (0, 1)
            full = ImageOps.exif_transpose(im).convert("RGB") if turned else stored
    except Exception:
        return photo, {}
    results = {}
    for tool, path in thumbs.items():
        if not os.path.exists(path):
            continue
        with Image.open(path) as t:
            thumb = t.convert("RGB")
        w, h = thumb.size
        if abs(w / h - full.width / full.height) > 0.05 * full.width / full.height:
            results[tool] = None
            continue
        results[tool] = psnr(thumb, full.resize((w, h), Image.LANCZOS, reducing_gap=None))
        if turned and stored.size == full.size and results[tool] < psnr(
                thumb, stored.resize((w, h), Image.LANCZOS, reducing_gap=None)):
            results[tool] = None
    return photo, results


def main():
    folder, dirs = sys.argv[1], dict(a.split("=", 1) for a in sys.argv[2:])
    files = jpeg_files(folder)
    stems = collections.Counter(os.path.splitext(os.path.basename(f))[0] for f in files)
    jobs = []
    for f in files:
        stem = os.path.splitext(os.path.basename(f))[0]
        if stems[stem] == 1:
            jobs.append((f, {tool: os.path.join(d, stem + ".jpg") for tool, d in dirs.items()}))
    with multiprocessing.Pool(min(6, os.cpu_count())) as pool:
        results = pool.map(measure, jobs)
    print("%-8s %6s %11s %9s %9s  %s" % ("tool", "files", "not upright", "mean dB", "worst dB",
                                          "worst file"))
    for tool in dirs:
        values = [(r[tool], p) for p, r in results if r.get(tool) is not None]
        sideways = sum(1 for _, r in results if tool in r and r[tool] is None)
        if not values:
            print("%-8s %6d %11d" % (tool, 0, sideways))
            continue
        worst = min(values)
        print("%-8s %6d %11d %9.2f %9.2f  %s" % (
            tool, len(values), sideways, sum(v for v, _ in values) / len(values), worst[0],
            os.path.relpath(worst[1], folder)))


if __name__ == "__main__":
    main()
