#!/bin/sh
# Installs what is missing, builds the orvo tool, and runs it on the sample photos in samples/.
# The outputs go to build/demo (or $ORVO_DEMO_OUT).
set -eu
cd "$(dirname "$0")/.."
# The default build configures the tests too, so it needs the test packages to configure.
scripts/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default --target orvo
out=${ORVO_DEMO_OUT:-build/demo}
exec tools/orvo/demo.sh build/tools/orvo/orvo "$out"
