#!/bin/sh
# Installs the Debian 12 packages the project needs, and nothing when they are all present.
# Usage: scripts/install-deps.sh [build|test|bench]   (each set includes the ones before it)
set -eu

set_name=${1:-test}

build_pkgs="cmake ninja-build g++ pkg-config zlib1g-dev
libjpeg62-turbo-dev libturbojpeg0-dev libspng-dev libtiff-dev libgif-dev libwebp-dev
libheif-dev libraw-dev libexiv2-dev liblcms2-dev"
test_pkgs="libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev
libimage-exiftool-perl python3 python3-pil python3-numpy imagemagick libtiff-tools webp
libheif-examples libjpeg-turbo-progs dpkg-dev man-db python3-pytest python3-dev pybind11-dev
python3-distributed python3-dask"
bench_pkgs="libbenchmark-dev libexif-dev libvips-tools libvips-dev libraw-bin linux-perf valgrind
python3-exifread python3-piexif"

case "$set_name" in
build) wanted="$build_pkgs" ;;
test) wanted="$build_pkgs $test_pkgs" ;;
bench) wanted="$build_pkgs $test_pkgs $bench_pkgs" ;;
*)
    echo "usage: $0 [build|test|bench]" >&2
    exit 2
    ;;
esac

missing=""
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case "$status" in
    "install ok installed") ;;
    *) missing="$missing $pkg" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get install -y$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "Installing:$missing" >&2
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
