"""The host sequence with Pillow, the peer of the image object in the benchmark.

Usage: host_sequence.py PHOTO OUT REPEAT
Load, resize so the longer side is 1600 (Lanczos), unsharp mask (radius 1, 100 %, threshold 3),
save as JPEG at quality 90. Prints the best time of REPEAT runs in milliseconds.
"""
import sys
import time

from PIL import Image, ImageFilter


def sequence(photo, out):
    with Image.open(photo) as im:
        im.load()
        scale = 1600 / max(im.size)
        size = (int(im.size[0] * scale), int(im.size[1] * scale))
        small = im.resize(size, Image.LANCZOS)
    small.filter(ImageFilter.UnsharpMask(radius=1, percent=100, threshold=3)).save(out, quality=90)


def main():
    photo, out, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        sequence(photo, out)
        best = min(best, time.perf_counter() - start)
    print(f"{best * 1000:.1f}")


main()
