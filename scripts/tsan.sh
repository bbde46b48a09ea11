#!/bin/sh
# Builds the ThreadSanitizer preset and runs `orvo thumbs` with 8 workers over the photo corpus
# and the RAW samples: ThreadSanitizer must report nothing.
# Usage: scripts/tsan.sh [PATH...]   (default: ../shared/corpus/real and ../shared/raw)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target orvo
if [ $# -eq 0 ]; then
    set -- ../shared/corpus/real ../shared/raw
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cfg="$out/settings.conf"
printf 'RAWCacheFolder=%s/cache\n' "$out" >"$cfg"
# LibRaw's own threads are capped at one per decoder; each worker thread runs one.
ORVO_RAW_THREADS=1 \
    TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=scripts/tsan.supp" \
    build-tsan/tools/orvo/orvo thumbs --config "$cfg" --jobs 8 --fit 256 --out "$out/thumbs" \
    -r "$@" || rc=$?
rc=${rc:-0}
case $rc in
0 | 1) echo "tsan.sh: no ThreadSanitizer report (orvo exit status $rc)" ;;
*) echo "tsan.sh: FAILED (exit status $rc)" >&2; exit 1 ;;
esac
