#!/usr/bin/env bash
# The main job: builds the program and runs it headless on the shipped sample script, then
# prints the contacts it recorded per time step (from the CSV the script exports) and
# whether the project's reload kept them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir="${QEL_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
rm -f main-job-collisions.csv main-job-collisions-reloaded.csv main-job-trajectory.csv
console="$(mktemp)"
trap 'rm -f "$console"' EXIT
# --quit ends the program once the script's last command has finished (a run without a
# screen would end there anyway; the switch keeps it so when a display is configured).
"$build_dir/bin/qel" --script "$(pwd)/samples/main-job.qelscript" --quit "$@" | tee "$console"
bash scripts/print-contacts.sh main-job-collisions.csv
# Rows come model by model in the order of the models in memory, which a reload may change.
if [ -f main-job-collisions-reloaded.csv ] &&
   cmp -s <(sort main-job-collisions.csv) <(sort main-job-collisions-reloaded.csv); then
  echo "Collision data after reloading main-job.qelproject: identical"
else
  echo "Collision data after reloading main-job.qelproject: differs"
fi
# The trajectory: every accepted step with its contacts (a step without contact faces has no
# row in the CSV).
steps="$(sed -n 's/^Trajectory of upper jaw: \([0-9]*\) accepted steps.*/\1/p' "$console" | tail -n 1)"
echo "Trajectory of the upper jaw: ${steps:-no} accepted steps"
bash scripts/print-trajectory-steps.sh main-job-trajectory.csv "${steps:-0}"
