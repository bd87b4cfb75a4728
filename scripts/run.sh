#!/usr/bin/env bash
# The main job: builds the program and runs it headless on the shipped sample script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir="${QEL_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
# --quit ends the program once the script's last command has finished (a run without a
# screen would end there anyway; the switch keeps it so when a display is configured).
exec "$build_dir/bin/qel" --script "$(pwd)/samples/main-job.qelscript" --quit "$@"
