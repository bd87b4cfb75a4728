#!/usr/bin/env bash
# The main job: builds the program and runs it headless on the shipped sample script, then
# prints the contacts it recorded per time step (from the CSV the script exports) and
# whether the project's reload kept them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir="${QEL_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
rm -f main-job-collisions.csv main-job-collisions-reloaded.csv main-job-trajectory.csv \
  main-job-indentation.qelproject main-job-refined.qelproject
console="$(mktemp)"
refine_script="$(mktemp --suffix=.qelscript)"
trap 'rm -f "$console" "$refine_script"' EXIT
# --quit ends the program once the script's last command has finished (a run without a
# screen would end there anyway; the switch keeps it so when a display is configured).
"$build_dir/bin/qel" --script "$(pwd)/samples/main-job.qelscript" --quit "$@" | tee "$console"
bash scripts/print-contacts.sh main-job-collisions.csv
# The collision columns of every row, whatever the order of the models in memory after the
# reload; the first export was written before the reference plane filled its dip columns.
if [ -f main-job-collisions-reloaded.csv ] &&
   python3 scripts/same-collision-columns.py main-job-collisions.csv main-job-collisions-reloaded.csv; then
  echo "Collision data after reloading main-job.qelproject: same"
else
  echo "Collision data after reloading main-job.qelproject: differs"
fi
# The reference plane and the collision reports the project keeps (a second report of the
# trajectory's project is the automated one after the trajectory computation, there when it
# was stored before the save: it runs beside the script's next lines).
for project in main-job.qelproject main-job-trajectory.qelproject; do
  if tar xOf "$project" scenetree.xml | grep -q 'SceneReferencePlane'; then plane="a reference plane"; else plane="no reference plane"; fi
  reports="$(tar xOf "$project" documents/master.xml 2>/dev/null | sed -n 's/.*<document name="\([^"]*\)".*/\1/p' | paste -sd ';' -)"
  echo "$project: $plane; reports: ${reports:-none}"
done
# The trajectory: every accepted step with its contacts (a step without contact faces has no
# row in the CSV).
steps="$(sed -n 's/^Trajectory of upper jaw: \([0-9]*\) accepted steps.*/\1/p' "$console" | tail -n 1)"
echo "Trajectory of the upper jaw: ${steps:-no} accepted steps"
bash scripts/print-trajectory-steps.sh main-job-trajectory.csv "${steps:-0}"
# The indentation search the main job kept in its project: the job with its results, greater
# contact area first. A second run loads that project and refines the job (its name read
# from the project), which adds a job of the refined placements.
python3 scripts/print-indentation-jobs.py main-job-indentation.qelproject
# Names and paths are written quoted, with backslash escapes, as script arguments are.
quoted() { local v="${1//\\/\\\\}"; printf '"%s"' "${v//\"/\\\"}"; }
job="$(python3 scripts/print-indentation-jobs.py main-job-indentation.qelproject --first-name)"
{
  echo "loadproject($(quoted "$(pwd)/main-job-indentation.qelproject"))"
  echo "refine($(quoted "$job"),2,5,0.2,2,0.2,0.5,5,1,0,1)"
  echo "saveproject($(quoted "$(pwd)/main-job-refined.qelproject"))"
} > "$refine_script"
echo "Refining the job \"$job\" in a second run"
"$build_dir/bin/qel" --script "$refine_script" --quit > /dev/null
python3 scripts/print-indentation-jobs.py main-job-refined.qelproject
