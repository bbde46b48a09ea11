#!/bin/sh
# `orvo thumbs --fit 256` beside vipsthumbnail and Pillow on the same files, with one thread and
# with every core, in one run. Prints the best of REPEAT runs of each as a table.
# Usage: bench/tool/thumbs_bench.sh ORVO_BINARY [FOLDER] [REPEAT]
#   FOLDER defaults to ../shared/corpus/real (the real cameras' photos), REPEAT to 3;
#   BENCH_THREADS="1 2 4" sets the thread counts (default: 1 and the number of cores).
set -eu
orvo=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
folder=${2:-$root/../shared/corpus/real}
[ -n "$folder" ] || folder=$root/../shared/corpus/real
repeat=${3:-3}
python=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$folder" ] || { echo "thumbs_bench: no folder $folder" >&2; exit 1; }
command -v vipsthumbnail >/dev/null || { echo "thumbs_bench: vipsthumbnail is missing (libvips-tools: scripts/install-deps.sh bench)" >&2; exit 1; }

# The thumbnails go to memory (/dev/shm) where there is one: the comparison is of decoding,
# resampling and encoding. On a disk, orvo's writes also wait for each file to be on the disk
# (its files are written durably), which the peers do not do.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    work=$(mktemp -d /dev/shm/orvo-bench-XXXXXX)
else
    work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
# The same files for every tool: the JPEG files of the folder, sorted.
find "$folder" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort >"$work/files"
count=$(wc -l <"$work/files")
cores=$(nproc)
counts=${BENCH_THREADS:-1 $cores}

now() { date +%s.%N; }

# Splits the file list into N lists, one per worker, round robin.
split_lists() {
    rm -f "$work"/list.*
    awk -v n="$1" -v dir="$work" '{ print > (dir "/list." (NR % n)) }' "$work/files"
}

run_orvo() {
    xargs -d '\n' "$orvo" thumbs --fit 256 --jobs "$1" --out "$2" --force \
        --set EnableRAWCache=false <"$work/files" >/dev/null 2>&1 || true
}

# vipsthumbnail works through its files one by one: one process per worker, each with one
# thread of its own.
run_vips() {
    split_lists "$1"
    for list in "$work"/list.*; do
        VIPS_CONCURRENCY=1 xargs -d '\n' vipsthumbnail --size 256 -o "$2/%s.jpg[Q=85]" \
            <"$list" >/dev/null 2>&1 &
    done
    wait
}

run_pillow() {
    xargs -d '\n' "$python" "$here/pillow_thumbs.py" 256 "$1" "$2" <"$work/files" >/dev/null 2>&1 ||
        true
}

# Best wall time of REPEAT runs, in seconds.
best_time() {
    tool=$1
    threads=$2
    best=""
    i=0
    while [ "$i" -lt "$repeat" ]; do
        out="$work/out-$tool-$threads"
        rm -rf "$out" && mkdir -p "$out"
        t0=$(now)
        "run_$tool" "$threads" "$out"
        t1=$(now)
        best=$(awk -v a="$t0" -v b="$t1" -v best="$best" \
            'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
        i=$((i + 1))
    done
    made=$(find "$out" -type f | wc -l)
    echo "$best $made"
}

echo "thumbs --fit 256: $count JPEG files of $folder, best of $repeat runs, $cores cores, output in $work"
printf '%-14s %7s %9s %8s %10s %12s %9s\n' tool threads seconds made files/s "vs vips" speed-up
for threads in $counts; do
    for tool in orvo vips pillow; do
        set -- $(best_time "$tool" "$threads")
        eval "t_${tool}_${threads}=$1"
        eval "m_${tool}_${threads}=$2"
    done
done
for tool in orvo vips pillow; do
    for threads in $counts; do
        eval "t=\$t_${tool}_${threads}; m=\$m_${tool}_${threads}; v=\$t_vips_${threads}; one=\$t_${tool}_1"
        awk -v tool="$tool" -v n="$threads" -v t="$t" -v m="$m" -v c="$count" -v v="$v" \
            -v one="$one" 'BEGIN { printf "%-14s %7s %9.3f %8s %10.1f %11.2fx %8.2fx\n",
                                   tool, n, t, m, c / t, t / v, one / t }'
    done
done
