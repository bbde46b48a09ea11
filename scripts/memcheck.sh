#!/bin/sh
# Runs the whole test suite under Valgrind's memcheck: each GoogleTest program once, whole, and
# every other test (the fuzz targets' replays of their corpora) by its own command line. No
# invalid access and no definite or indirect leak may be reported. Slow (Valgrind runs the code
# some fifty times slower); not part of CI.
# Usage: scripts/memcheck.sh [--build DIR] [PATTERN...]
#   --build DIR  use the test programs of an existing build folder (default: build the default
#                preset, in build/)
#   PATTERN      only the programs whose file name matches one of these shell patterns
#                (default: all)
# Logs: DIR/memcheck/<program>.log.
set -euf # patterns are matched, never expanded to file names
cd "$(dirname "$0")/.."

dir=""
patterns=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) dir=$2; shift ;;
    -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "memcheck.sh: unknown option $1" >&2; exit 2 ;;
    *) patterns="$patterns $1" ;;
    esac
    shift
done

scripts/install-deps.sh bench
if [ -z "$dir" ]; then
    dir=build
    cmake --preset default >/dev/null
    cmake --build --preset default
fi
logs=$(cd "$dir" && pwd)/memcheck
rm -rf "$logs"
mkdir -p "$logs"

# One line per test program of the project: its name, its working folder, then its command.
# GoogleTest programs run whole (CTest lists them once per test case); every other test keeps
# its own arguments. Tests that run a system program (a shell script, CMake) are left out; the
# project's programs that a test starts as processes are followed.
(cd "$dir" && ctest --show-only=json-v1) | /usr/bin/python3 -c '
import json, os, shlex, sys
seen = set()
build = sys.argv[1] + "/"
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command")
    if not command or not command[0].startswith(build):
        continue
    program = command[0]
    if any(a.startswith("--gtest_filter") for a in command):
        command = [program]
    name = os.path.basename(program)
    if name in seen:
        continue
    seen.add(name)
    folder = next((p["value"] for p in test.get("properties", [])
                   if p["name"] == "WORKING_DIRECTORY"), os.getcwd())
    print(name, folder, " ".join(shlex.quote(a) for a in command), sep="\t")
' "$(cd "$dir" && pwd)" >"$logs/programs"

# Speed-bound checks are relaxed under the emulator: fewer mutants in the sweep, and a file may
# take a minute before it counts as a hang. LibRaw runs on one thread. Valgrind translates
# shorter blocks than by default: the vector code of the AV1 decoder exhausts its scratch space.
export ORVO_SWEEP_MUTANTS="${ORVO_SWEEP_MUTANTS:-300}" ORVO_SWEEP_HANG_SECONDS=60 ORVO_RAW_THREADS=1
# The lossless turn's fault tests trace their child process's system calls and fail them, the
# emulator's own calls included: they run in the ordinary suite only.
export GTEST_FILTER="-TurnFaults.*"

top=$(pwd)
run_one() {
    name=$1
    folder=$2
    shift 2
    if (cd "$folder" && valgrind --quiet --error-exitcode=99 --leak-check=full \
        --vex-guest-max-insns=25 --trace-children=yes --trace-children-skip='/usr/*,/bin/*' \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --suppressions="$top/scripts/memcheck.supp" "$@") >"$logs/$name.log" 2>&1; then
        echo "memcheck $name: clean"
    else
        echo "memcheck $name: FAILED ($logs/$name.log)"
        echo "$name" >>"$logs/failed"
    fi
}

jobs=$(nproc)
running=0
tab=$(printf '\t')
while IFS=$tab read -r name folder command; do
    wanted=${patterns:+no}
    for pattern in $patterns; do
        # shellcheck disable=SC2254
        case "$name" in $pattern) wanted=yes ;; esac
    done
    [ "${wanted:-yes}" = yes ] || continue
    eval "run_one $name '$folder' $command" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done <"$logs/programs"
wait
[ ! -e "$logs/failed" ]
