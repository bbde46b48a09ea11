#!/usr/bin/python3
"""Pillow's side of the pixel benchmarks, one thread: prints "name milliseconds" per operation
and writes each result as <out>/<name>.ppm for the error figures.
Usage: pillow_peer.py photo.ppm small.ppm out_dir radius..."""
import sys
import time

from PIL import Image, ImageFilter


def best(f, runs):
    result, best_time = None, float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        result = f()
        best_time = min(best_time, time.perf_counter() - start)
    return result, best_time * 1000


def main():
    photo, small = Image.open(sys.argv[1]), Image.open(sys.argv[2])
    photo.load()
    small.load()
    out = sys.argv[3]
    radii = [float(r) for r in sys.argv[4:]]
    w, h = photo.size

    def report(name, image, ms):
        print(f"{name} {ms:.2f}", flush=True)
        if image is not None:
            image.save(f"{out}/{name}.ppm")

    for width in (1600, 160):
        size = (width, int(h * (width / w)))
        report(f"pillow_resize{width}", *best(lambda: photo.resize(size, Image.LANCZOS), 3))
        report(f"pillow_gap_resize{width}",
               *best(lambda: photo.resize(size, Image.LANCZOS, reducing_gap=2.0), 3))
    for r in radii:
        mask = ImageFilter.UnsharpMask(radius=r, percent=150, threshold=3)
        report(f"pillow_unsharp{r:g}", None, best(lambda: photo.filter(mask), 1)[1])
        report(f"pillow_small_unsharp{r:g}", small.filter(mask), 0)
    _, ms = best(lambda: (photo.histogram(), photo.convert("L").histogram()), 3)
    report("pillow_histograms", None, ms)


main()
