#!/bin/sh
# orvo.cluster's benchmark: the real cameras' photos copied ten times (about 2,000 files) and the
# set of 24 MP photos, on local clusters beside orvo thumbs --jobs N.
# Usage: bench/cluster/cluster_bench.sh PYTHON TOOL CORPUS_FOLDER [cluster_bench.py options]
set -eu
python=$1
tool=$2
corpus=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$corpus" ] || { echo "cluster_bench: no folder $corpus" >&2; exit 1; }
set24=$("$here/../tool/photo_set_24mp.sh")
library=$(mktemp -d)
trap 'rm -rf "$library"' EXIT
for n in 0 1 2 3 4 5 6 7 8 9; do
    cp -r "$corpus" "$library/$n"
done
"$python" "$here/cluster_bench.py" "$tool" "$@" "corpus-x10=$library" "24mp=$set24"
