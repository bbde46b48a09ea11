#!/bin/sh
# Makes the benchmark photo in the folder given (normally inside a build folder): the camera
# photo of Debian's lomiri-wallpapers-20.04 package, centre-cropped to 3:2, Lanczos-scaled to
# 6000 x 4000, stored as a baseline JPEG of quality 92 with 4:2:0 sampling (photo.jpg) and, as
# the benchmarks read it, decoded again to a binary PPM (photo.ppm).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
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
/usr/bin/python3 "$here/../image_object/make_photo.py" "$source" photo.jpg
/usr/bin/python3 -c 'from PIL import Image; Image.open("photo.jpg").convert("RGB").save("photo.ppm")'
rm -rf package
