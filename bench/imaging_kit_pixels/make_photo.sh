#!/bin/sh
# Makes the benchmark photo in the folder given (normally inside a build folder): the camera
# photo of Debian's lomiri-wallpapers-20.04 package, centre-cropped to 3:2, Lanczos-scaled to
# 6000 x 4000, stored as a baseline JPEG of quality 92 with 4:2:0 sampling (photo.jpg) and, as
# the benchmarks read it, decoded again to a binary PPM (photo.ppm).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
[ -f photo.ppm ] && exit 0
if ! ls lomiri-wallpapers-20.04_*.deb >/dev/null 2>&1; then
    apt-get download lomiri-wallpapers-20.04 >/dev/null 2>&1
fi
rm -rf package
dpkg-deb -x lomiri-wallpapers-20.04_*.deb package
source=$(find package -name 'Kleiber_by_Lukas_Baubkus.jpg' | head -n 1)
[ -n "$source" ] || { echo "the package holds no Kleiber_by_Lukas_Baubkus.jpg" >&2; exit 1; }
/usr/bin/python3 - "$source" <<'PY'
import sys
from PIL import Image

im = Image.open(sys.argv[1]).convert("RGB")
w, h = im.size
if w * 2 > h * 3:
    cw, ch = h * 3 // 2, h
else:
    cw, ch = w, w * 2 // 3
left, top = (w - cw) // 2, (h - ch) // 2
im = im.crop((left, top, left + cw, top + ch)).resize((6000, 4000), Image.LANCZOS)
im.save("photo.jpg", quality=92, subsampling=2, progressive=False, optimize=False)
Image.open("photo.jpg").convert("RGB").save("photo.ppm")
PY
rm -rf package
