#!/bin/sh
# Runs every test program of the default build under Valgrind's memcheck: no invalid access and
# no definite or indirect leak may be reported. Slow (tens of minutes); not part of CI.
# Usage: scripts/memcheck.sh [TEST-PROGRAM-NAME-PATTERN]
set -eu
cd "$(dirname "$0")/.."
pattern=${1:-*_tests}
scripts/install-deps.sh test
command -v valgrind >/dev/null || { echo "memcheck.sh: valgrind is not installed" >&2; exit 1; }
cmake --preset default >/dev/null
cmake --build --preset default
mkdir -p build/memcheck
status=0
for test in $(find build/tests -type f -perm -u+x -name "$pattern" | sort); do
    name=$(basename "$test")
    # Speed-bound sweeps run a reduced count under the emulator.
    if ORVO_SWEEP_MUTANTS=${ORVO_SWEEP_MUTANTS:-300} valgrind --quiet --error-exitcode=99 \
        --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --suppressions=scripts/memcheck.supp \
        "$test" --gtest_brief=1 >"build/memcheck/$name.log" 2>&1; then
        echo "memcheck $name: clean"
    else
        echo "memcheck $name: FAILED (build/memcheck/$name.log)"
        status=1
    fi
done
exit $status
