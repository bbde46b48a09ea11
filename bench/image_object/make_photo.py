"""Makes the 24 MP benchmark photo from the camera photo of Debian's lomiri-wallpapers-20.04.

Usage: make_photo.py SOURCE OUT
Centre crop to 3:2, Lanczos to 6000 x 4000, baseline JPEG at quality 92 with 4:2:0 sampling.
"""
import sys

from PIL import Image

source, out = sys.argv[1], sys.argv[2]
with Image.open(source) as im:
    w, h = im.size
    if w * 2 > h * 3:
        cw, ch = h * 3 // 2, h
    else:
        cw, ch = w, w * 2 // 3
    left, top = (w - cw) // 2, (h - ch) // 2
    photo = im.convert("RGB").crop((left, top, left + cw, top + ch)).resize((6000, 4000), Image.LANCZOS)
    photo.save(out, quality=92, subsampling=2, progressive=False, optimize=False)
