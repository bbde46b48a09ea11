"""Thumbnails with Pillow, the peer of `orvo thumbs` in the benchmark.

Usage: pillow_thumbs.py SIZE OUT_DIR FILE...
Each file is opened, reduced with Image.thumbnail (which lets the JPEG decoder scale by 1/2,
1/4 or 1/8 first), turned upright by its EXIF orientation and saved as OUT_DIR/<name>.jpg at
quality 85, one after the other; the benchmark runs one process per worker.
Prints the number of files that failed.
"""
import os
import sys

from PIL import Image, ImageOps


def thumb(size, out_dir, path):
    try:
        with Image.open(path) as im:
            im.thumbnail((size, size))
            im = ImageOps.exif_transpose(im)
            im.convert("RGB").save(
                os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".jpg"),
                quality=85)
        return 0
    except Exception:
        return 1


def main():
    size, out_dir, files = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    print(sum(thumb(size, out_dir, p) for p in files))


if __name__ == "__main__":
    main()
