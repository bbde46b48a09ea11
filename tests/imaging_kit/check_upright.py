"""Compares turned JPEG files with what Pillow shows: for each line of standard input
"ORIGINAL TURN TURNED" (TURN: right, left or auto), the original as ImageOps.exif_transpose
shows it, then turned, against the turned file as exif_transpose shows it. Prints one line per
case: "TURNED MAX_DIFFERENCE WIDTHxHEIGHT ORIENTATION" (the turned file's tag, 0 when absent)."""
import sys

import numpy
from PIL import Image, ImageOps

TURNS = {"right": Image.Transpose.ROTATE_270, "left": Image.Transpose.ROTATE_90, "auto": None}

for line in sys.stdin:
    original, turn, turned = line.split()
    expected = ImageOps.exif_transpose(Image.open(original).convert("RGB"))
    if TURNS[turn] is not None:
        expected = expected.transpose(TURNS[turn])
    image = Image.open(turned)
    orientation = image.getexif().get(0x0112, 0)
    shown = ImageOps.exif_transpose(image.convert("RGB"))
    if shown.size != expected.size:
        print(turned, 999, "%dx%d" % shown.size, orientation)
        continue
    difference = numpy.abs(numpy.asarray(shown, int) - numpy.asarray(expected, int)).max()
    print(turned, difference, "%dx%d" % shown.size, orientation)
