#!/bin/sh
# Installs what is missing, builds, and runs the orvo tool on the sample photos in samples/.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default
out=${ORVO_DEMO_OUT:-build/demo}
mkdir -p "$out"
if [ -x build/tools/orvo/orvo ]; then
    exec tools/orvo/demo.sh build/tools/orvo/orvo "$out"
fi
# Until the tool exists, the platform's tests are what runs.
ctest --preset default -R win32
