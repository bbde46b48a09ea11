#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [preset]   (default: the release-with-debug-info build; asan, tsan)
set -eu
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/install-deps.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
