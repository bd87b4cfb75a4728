#!/usr/bin/env bash
# Builds everything and runs every test; GL tests get a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
on_screen="$PWD/scripts/on-screen.sh"
bash scripts/build.sh
build_dir="${QEL_BUILD_DIR:-build}"
cd "$build_dir"
bash "$on_screen" ctest --output-on-failure -j"${QEL_JOBS:-$(nproc)}" "$@"
