#!/bin/sh
# Runs the kit's benchmarks with their peers on the 24 MP photo made from Debian's
# lomiri-wallpapers-20.04 (fetched with apt-get download into the build folder, never committed).
# Usage: run_bench.sh BENCH_BINARY DATA_FOLDER [Google Benchmark options]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bench=$1
data=$2
shift 2
mkdir -p "$data"
if [ ! -f "$data/photo.jpg" ]; then
    (cd "$data" && { ls lomiri-wallpapers-20.04_*.deb >/dev/null 2>&1 || apt-get download lomiri-wallpapers-20.04 >/dev/null; } &&
        rm -rf package && dpkg-deb -x lomiri-wallpapers-20.04_*.deb package)
    source=$(find "$data/package" -name 'Kleiber_by_Lukas_Baubkus.jpg' | head -n 1)
    /usr/bin/python3 "$here/../image_object/make_photo.py" "$source" "$data/photo.jpg"
    rm -rf "$data/package"
fi
"$bench" "$data/photo.jpg" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
/usr/bin/python3 "$here/pillow_peer.py" "$data/photo.jpg" 10
