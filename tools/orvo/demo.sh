#!/bin/sh
# Runs the orvo tool on the sample photos of samples/ and prints where the outputs are.
# Usage: tools/orvo/demo.sh ORVO_BINARY OUTPUT_FOLDER
set -eu
[ $# -eq 2 ] || { echo "usage: $0 ORVO_BINARY OUTPUT_FOLDER" >&2; exit 2; }
orvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
out=$(cd "$2" && pwd)
cd "$(dirname "$0")/../.."
# The RAW cache of the demo stays in its output folder.
raw_cache="RAWCacheFolder=$out/raw-cache"

show() {
    echo
    echo "\$ orvo $*"
}
run() {
    show "$@"
    "$orvo" "$@"
}

run info samples/sunset.jpg samples/tiles.jpg
run info --json samples/tiles.jpg
run tags samples/sunset.jpg
run convert samples/sunset.jpg "$out/sunset-small.jpg" --fit 320 --sharpen 80 1.0 3 \
    --quality 88 --force
run convert samples/synthetic_raw.tif "$out/synthetic_raw.png" --set RAWConvertSmall=false \
    --set "$raw_cache" --force
cp samples/tiles.jpg "$out/tiles-turned.jpg"
run rotate --right "$out/tiles-turned.jpg"
show histogram samples/sunset.jpg --plot "$out/sunset-histogram.png" --force
"$orvo" histogram samples/sunset.jpg --plot "$out/sunset-histogram.png" --force \
    >"$out/sunset-histogram.txt"
sed -n '1,3p;130,132p;$p' "$out/sunset-histogram.txt"
echo "(the whole table: $out/sunset-histogram.txt)"
run thumbs -r samples --out "$out/thumbs" --fit 128 --set "$raw_cache" --force

echo
echo "Outputs, in $out:"
(cd "$out" && find . -type f ! -path './raw-cache/*' | sort | sed 's|^\./|  |')
