#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [preset]   (default: the release-with-debug-info build; asan, tsan)
set -eu
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/install-deps.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Code that asks for an impossible block expects null (or std::bad_alloc), as without the
# sanitizer, not an abort of the test.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-allocator_may_return_null=1}"
ctest --preset "$preset" -j "$(nproc)"
