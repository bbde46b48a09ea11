"""Compares turned JPEG files with what Pillow shows: for each line of standard input
"ORIGINAL<tab>TURN<tab>TURNED" (TURN: right, left or auto), the original as ImageOps.exif_transpose
shows it, then turned, against the turned file as exif_transpose shows it. A turned file that
lost partial edge blocks is compared where it lies best within the expected picture (at one of
its corners). Prints one line per case: "TURNED MAX_DIFFERENCE MEAN_DIFFERENCE WIDTHxHEIGHT ORIENTATION"
(the turned file's tag, 0 when absent)."""
import sys

import numpy
from PIL import Image, ImageOps

TURNS = {"right": Image.Transpose.ROTATE_270, "left": Image.Transpose.ROTATE_90, "auto": None}

for line in sys.stdin:
    original, turn, turned = line.rstrip("\n").split("\t")
    expected = ImageOps.exif_transpose(Image.open(original)).convert("RGB")
    if TURNS[turn] is not None:
        expected = expected.transpose(TURNS[turn])
    image = Image.open(turned)
    orientation = image.getexif().get(0x0112, 0)
    shown = numpy.asarray(ImageOps.exif_transpose(image).convert("RGB"), int)
    wanted = numpy.asarray(expected, int)
    dy, dx = wanted.shape[0] - shown.shape[0], wanted.shape[1] - shown.shape[1]
    if dy < 0 or dx < 0 or dy > 15 or dx > 15:
        print(turned, 999, 999, "%dx%d" % (shown.shape[1], shown.shape[0]), orientation)
        continue
    differences = [
        numpy.abs(wanted[y : y + shown.shape[0], x : x + shown.shape[1]] - shown)
        for y in {0, dy}
        for x in {0, dx}]
    best = min(differences, key=lambda d: d.mean())
    print(turned, best.max(), "%.3f" % best.mean(), "%dx%d" % (shown.shape[1], shown.shape[0]),
          orientation)
