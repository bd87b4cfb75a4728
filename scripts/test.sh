#!/usr/bin/env bash
# Builds everything and runs every test; GL tests get a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir="${QEL_BUILD_DIR:-build}"
cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"${QEL_JOBS:-$(nproc)}" "$@"
