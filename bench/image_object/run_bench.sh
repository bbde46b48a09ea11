#!/bin/sh
# The image object's benchmarks in one run: orvo_image_bench (the image object, memcpy, libvips)
# and the Pillow peer of the host sequence, on the 24 MP photo made from Debian's
# lomiri-wallpapers-20.04 (fetched with apt-get download and kept in ~/.cache/orvo-bench).
# Usage: bench/image_object/run_bench.sh ORVO_IMAGE_BENCH
set -eu
bench=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvo-bench
photo=$cache/photo24mp.jpg
mkdir -p "$cache"
if [ ! -f "$photo" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download lomiri-wallpapers-20.04 >/dev/null 2>&1)
    dpkg-deb -x "$work"/lomiri-wallpapers-20.04_*.deb "$work/x"
    source=$(find "$work/x" -name 'Kleiber_by_Lukas_Baubkus.jpg' | head -n 1)
    [ -n "$source" ] || { echo "run_bench: the wallpaper photo was not found" >&2; exit 1; }
    "$python" "$here/make_photo.py" "$source" "$photo"
fi
out=$(mktemp -d)
ORVO_BENCH_PHOTO=$photo "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=console
pillow_ms=$("$python" "$here/host_sequence.py" "$photo" "$out/pillow.jpg" 5)
echo "HostSequence_Pillow (best of 5): $pillow_ms ms"
rm -rf "$out"
