#!/bin/sh
# `orvo thumbs --fit 256` beside vipsthumbnail, Pillow and the floor of libjpeg-turbo's scaled
# decode, with one worker and with every core, on the real cameras' photos and on a set of 24 MP
# photos; then the quality of orvo's and vipsthumbnail's thumbnails against an exact reference.
# Usage: bench/tool/thumbs_bench.sh ORVO_BINARY THUMBS_FLOOR_BINARY [REPEAT]
#   REPEAT defaults to 3; BENCH_THREADS="1 4 15" sets the worker counts (default: 1 and the
#   number of cores); BENCH_CORPUS the first set's folder (default ../shared/corpus/real).
# Then a library of about 2,000 photos (the corpus copied ten times) made into thumbnails and
# run again unchanged, and two sizes from one decode against one size.
# The camera RAW samples with a large embedded preview (../shared/raw/crw, the D30's 1440 x 960
# JPEG) are made into thumbnails from the preview and from the half-size decoding.
# The 24 MP set (40 crops of the photo of Debian's lomiri-wallpapers-20.04, fetched with
# apt-get download) is made once and kept in ${XDG_CACHE_HOME:-~/.cache}/orvo-bench.
set -eu
orvo=$1
floor=$2
repeat=${3:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
corpus=${BENCH_CORPUS:-$root/../shared/corpus/real}
counts=${BENCH_THREADS:-1 $(nproc)}
[ -d "$corpus" ] || { echo "thumbs_bench: no folder $corpus" >&2; exit 1; }
command -v vipsthumbnail >/dev/null || { echo "thumbs_bench: vipsthumbnail is missing (libvips-tools: scripts/install-deps.sh bench)" >&2; exit 1; }

set24=$("$here/photo_set_24mp.sh")

# The thumbnails go to memory (/dev/shm) where there is one: the comparison is of decoding,
# resampling and encoding, and orvo's writes wait for each file to be on the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    out=$(mktemp -d /dev/shm/orvo-bench-XXXXXX)
else
    out=$(mktemp -d)
fi
trap 'rm -rf "$out"' EXIT
raw=""
for f in "$root"/../shared/raw/crw/canon_eos_d30_*.crw; do
    [ -f "$f" ] && raw="$raw${raw:+,}$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"
done
"$python" "$here/thumbs_bench.py" "$out" "$orvo" "$floor" 256 "$repeat" "$counts" \
    "corpus=$corpus" "24mp=$set24" ${raw:+"raw=$raw"} "library=$corpus" "sizes-corpus=$corpus" \
    "sizes-24mp=$set24"
for set in corpus 24mp; do
    folder=$corpus
    [ "$set" = 24mp ] && folder=$set24
    echo
    echo "quality of the one-worker thumbnails of $set against Pillow's LANCZOS of the whole decode:"
    "$python" "$here/thumbs_quality.py" "$folder" "orvo=$out/$set/orvo" "vips=$out/$set/vips"
done
