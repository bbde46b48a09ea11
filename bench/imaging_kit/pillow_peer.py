"""Pillow's side of the kit's benchmark: Image.open().load() of the photo, the best of N runs.

Usage: pillow_peer.py PHOTO.jpg [RUNS]
"""
import sys
import time

from PIL import Image

photo, runs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 10
best = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    with Image.open(photo) as im:
        im.load()
    best = min(best, time.perf_counter() - start)
print(f"jpeg_decode/peer_pillow_open_load  best of {runs}: {best * 1000:.1f} ms")
