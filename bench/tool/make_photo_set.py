"""Makes the benchmark's set of 24 MP photos from the camera photo of Debian's
lomiri-wallpapers-20.04: COUNT different crops (sizes and places chosen by a fixed seed, so
that no two files are alike), each Lanczos-scaled to 6000 x 4000 (every tenth one 4000 x 6000)
and saved as a baseline JPEG at quality 90 with 4:2:0 sampling.

Usage: make_photo_set.py SOURCE OUT_DIR COUNT
"""
import os
import random
import sys

from PIL import Image


def main():
    source, out_dir, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(24)
    with Image.open(source) as im:
        photo = im.convert("RGB")
    w, h = photo.size
    for i in range(count):
        upright = i % 10 == 9
        aspect = 2 / 3 if upright else 3 / 2
        # Between 55 % and 100 % of the largest crop of that shape.
        ch = min(h, int(w / aspect)) * rng.uniform(0.55, 1.0)
        cw = ch * aspect
        left = rng.uniform(0, w - cw)
        top = rng.uniform(0, h - ch)
        size = (4000, 6000) if upright else (6000, 4000)
        crop = photo.resize(size, Image.LANCZOS, box=(left, top, left + cw, top + ch))
        crop.save(os.path.join(out_dir, "photo%02d.jpg" % i), quality=90, subsampling=2,
                  progressive=False, optimize=False)


if __name__ == "__main__":
    main()
