#!/bin/sh
# Prints the folder of the benchmarks' set of 24 MP photos (40 crops of the photo of Debian's
# lomiri-wallpapers-20.04, fetched with apt-get download), making it the first time; it is kept
# in ${XDG_CACHE_HOME:-~/.cache}/orvo-bench.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
set24=${XDG_CACHE_HOME:-$HOME/.cache}/orvo-bench/thumbs-24mp
if [ ! -f "$set24/photo39.jpg" ]; then
    work=$(mktemp -d)
    (cd "$work" && apt-get download lomiri-wallpapers-20.04 >/dev/null 2>&1)
    dpkg-deb -x "$work"/lomiri-wallpapers-20.04_*.deb "$work/x"
    source=$(find "$work/x" -name 'Kleiber_by_Lukas_Baubkus.jpg' | head -n 1)
    [ -n "$source" ] || { echo "photo_set_24mp: the wallpaper photo was not found" >&2; exit 1; }
    echo "making the 24 MP set in $set24" >&2
    /usr/bin/python3 "$here/make_photo_set.py" "$source" "$set24" 40
    rm -rf "$work"
fi
echo "$set24"
