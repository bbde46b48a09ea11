#!/bin/sh
# The Python module's benchmark on the real cameras' photos and on the set of 24 MP photos.
# Usage: bench/python/python_bench.sh PYTHON CORPUS_FOLDER [python_bench.py options]
set -eu
python=$1
corpus=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$corpus" ] || { echo "python_bench: no folder $corpus" >&2; exit 1; }
set24=$("$here/../tool/photo_set_24mp.sh")
exec "$python" "$here/python_bench.py" "$@" "corpus=$corpus" "24mp=$set24"
