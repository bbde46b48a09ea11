"""Thumbnails with Pillow, the peer of `orvo thumbs` in the benchmark.

Usage: pillow_thumbs.py SIZE THREADS OUT_DIR FILE...
Each file is opened, reduced with Image.thumbnail (which lets the JPEG decoder scale by 1/2,
1/4 or 1/8 first) and saved as OUT_DIR/<name>.jpg at quality 85, on THREADS threads.
Prints the number of files that failed.
"""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

from PIL import Image


def thumb(size, out_dir, path):
    try:
        with Image.open(path) as im:
            im.thumbnail((size, size))
            im.convert("RGB").save(
                os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".jpg"),
                quality=85)
        return 0
    except Exception:
        return 1


def main():
    size, threads, out_dir, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    with ThreadPoolExecutor(max_workers=threads) as pool:
        failed = sum(pool.map(lambda p: thumb(size, out_dir, p), files))
    print(failed)


if __name__ == "__main__":
    main()
