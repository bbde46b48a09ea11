"""Reads pictures with Pillow (and PSD files with ImageMagick as well) and compares each with
packed RGB.

Usage: check_with_pillow.py FILE REFERENCE.rgb WIDTH HEIGHT MAX_MEAN_DIFFERENCE [FILE ...]
Exits 0 when every size matches and every mean absolute difference is within its bound; prints
each failure.
"""
import subprocess
import sys

import numpy as np
from PIL import Image

failures = []
args = sys.argv[1:]
for i in range(0, len(args), 5):
    file, ref, w, h, bound = args[i], args[i + 1], int(args[i + 2]), int(args[i + 3]), float(args[i + 4])
    want = np.fromfile(ref, np.uint8).reshape(h, w, 3).astype(int)

    def check(reader, got):
        if got.shape != want.shape:
            failures.append(f"{file} by {reader}: size {got.shape[1]}x{got.shape[0]}, expected {w}x{h}")
        elif (mean := np.abs(got.astype(int) - want).mean()) > bound:
            failures.append(f"{file} by {reader}: mean difference {mean:.3f} > {bound}")

    im = Image.open(file)
    im.load()
    check("Pillow", np.asarray(im.convert("RGB")))
    if file.endswith(".psd"):
        raw = subprocess.run(["convert", file + "[0]", "-depth", "8", "rgb:-"], check=True,
                             capture_output=True).stdout
        check("ImageMagick", np.frombuffer(raw, np.uint8).reshape(h, w, 3))
print("\n".join(failures))
sys.exit(1 if failures else 0)
