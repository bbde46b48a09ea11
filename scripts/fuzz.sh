#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for a given time,
# printing per target: execs=N crashes=N leaks=N timeouts=N ooms=N.
# Usage: scripts/fuzz.sh [--ci] [--time SECONDS] [--jobs N] [--no-build] [TARGET...]
#   --ci        30 seconds per target, as many targets at once as there are cores
#   --time S    seconds per target (default 60)
#   --jobs N    libFuzzer processes per target (default 1); the time is per process
#   --no-build  run the targets as they are built in build-fuzz/fuzz
# The counts are of distinct failing inputs; each ends the process that found it. Findings are
# kept in build-fuzz/findings/<target>/artifacts/; the seeds in fuzz/corpus/<target>/ are only
# read, never written.
set -eu
cd "$(dirname "$0")/.."

time_s=60
jobs=1
parallel=1
build=1
targets=""
while [ $# -gt 0 ]; do
    case "$1" in
    --ci) time_s=30; parallel=$(nproc) ;;
    --time) time_s=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --no-build) build=0 ;;
    -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets="$targets $1" ;;
    esac
    shift
done

if [ "$build" -eq 1 ]; then
    scripts/install-deps.sh test
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
fi

bin=build-fuzz/fuzz
if [ -z "$targets" ]; then
    targets=$(find "$bin" -maxdepth 1 -type f -perm -u+x -name 'fuzz_*' -printf '%f\n' | sort)
fi
[ -n "$targets" ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }

run_target() {
    name=$1
    work=build-fuzz/findings/$name
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    seeds=fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=""
    # The first folder is written to; the seed folder only read.
    if [ "$jobs" -gt 1 ]; then
        (cd "$work" && "../../../$bin/$name" -jobs="$jobs" -workers="$jobs" \
            -max_total_time="$time_s" -print_final_stats=1 -timeout=10 -rss_limit_mb=2560 \
            -artifact_prefix=artifacts/ corpus ${seeds:+"../../../$seeds"} >/dev/null 2>&1) || true
        cat "$work"/fuzz-*.log >"$work/log" 2>/dev/null || true
    else
        "$bin/$name" -max_total_time="$time_s" -print_final_stats=1 -timeout=10 \
            -rss_limit_mb=2560 -artifact_prefix="$work/artifacts/" "$work/corpus" \
            ${seeds:+"$seeds"} >"$work/log" 2>&1 || true
    fi
    execs=$(grep -h 'stat::number_of_executed_units' "$work/log" | awk '{s += $2} END {print s + 0}')
    crashes=$(ls "$work/artifacts" | grep -c -E '^(crash|deadly)-' || true)
    leaks=$(ls "$work/artifacts" | grep -c '^leak-' || true)
    timeouts=$(ls "$work/artifacts" | grep -c '^timeout-' || true)
    ooms=$(ls "$work/artifacts" | grep -c '^oom-' || true)
    printf '%-28s execs=%s crashes=%s leaks=%s timeouts=%s ooms=%s\n' "$name" "$execs" \
        "$crashes" "$leaks" "$timeouts" "$ooms" >"$work/summary"
}

running=0
for t in $targets; do
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait
        running=0
    fi
done
wait

status=0
for t in $targets; do
    cat "build-fuzz/findings/$t/summary"
    grep -q 'crashes=0 leaks=0 timeouts=0 ooms=0' "build-fuzz/findings/$t/summary" || status=1
done
exit $status
