#!/bin/sh
# Runs the orvo tool on the sample photos of samples/ and prints where the outputs are.
# Usage: tools/orvo/demo.sh ORVO_BINARY OUTPUT_FOLDER
set -eu
[ $# -eq 2 ] || { echo "usage: $0 ORVO_BINARY OUTPUT_FOLDER" >&2; exit 2; }
orvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The RAW cache of the demo stays in its output folder.
raw_settings="--set RAWCacheFolder=$out/raw-cache"

run() {
    echo
    echo "\$ orvo $*" | sed "s|$samples/|samples/|g"
    "$orvo" "$@"
}

run info "$samples/sunset.jpg" "$samples/tiles.jpg"
run info --json "$samples/tiles.jpg"
run tags "$samples/sunset.jpg"
run convert "$samples/sunset.jpg" "$out/sunset-small.jpg" --fit 320 --sharpen 80 1.0 3 \
    --quality 88 --force
run convert "$samples/synthetic_raw.tif" "$out/synthetic_raw.png" --fit 256 --force $raw_settings
cp "$samples/tiles.jpg" "$out/tiles-turned.jpg"
run rotate --right "$out/tiles-turned.jpg"
run histogram "$samples/sunset.jpg" --plot "$out/sunset-histogram.png" --force \
    >"$out/sunset-histogram.txt"
sed -n '1,2p;130,132p;$p' "$out/sunset-histogram.txt"
echo "(the whole table: $out/sunset-histogram.txt)"
run thumbs -r "$samples" --out "$out/thumbs" --fit 128 --force $raw_settings

echo
echo "Outputs, in $out:"
(cd "$out" && find . -type f ! -path './raw-cache/*' | sort | sed 's|^\./|  |')
