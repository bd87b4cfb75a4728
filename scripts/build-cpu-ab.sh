#!/usr/bin/env bash
# Compares the compile CPU time of two configured build folders of the same tree under the
# same load: a random sample of units built in both, each compiled from both folders in
# turn (without ccache, output thrown away). Prints "unit | old user sys | new user sys"
# and the sums. Usage: scripts/build-cpu-ab.sh OLD_BUILD NEW_BUILD [units=40]
set -euo pipefail
old=$(realpath "$1") new=$(realpath "$2") count="${3:-40}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
command_of() { # build folder, unit: its compile command without ccache, writing to scratch
  (cd "$1" && ninja -t commands "$2" 2>/dev/null | tail -1 |
     sed "s|^.*ccache ||; s| -o [^ ]*\.o | -o $scratch/unit.o |; s| -MD -MT [^ ]* -MF [^ ]*||")
}
cpu_of() { # build folder, command: "user sys" seconds
  (cd "$1" && /usr/bin/time -f "%U %S" -o "$scratch/time" bash -c "$2" >/dev/null 2>&1 || true)
  cat "$scratch/time"
}
(cd "$new" && ninja -t targets all) | grep -oE '^[^:]+\.cpp\.o' | grep -v -e cmake_pch -e mocs_compilation |
  shuf -n "$count" --random-source=<(yes) >"$scratch/sample"
sum_old=0 sum_new=0
while read -r unit; do
  a=$(command_of "$old" "$unit"); b=$(command_of "$new" "$unit")
  [ -n "$a" ] && [ -n "$b" ] || continue
  ta=$(cpu_of "$old" "$a"); tb=$(cpu_of "$new" "$b")
  echo "$unit | $ta | $tb"
  sum_old=$(echo "$sum_old + ${ta% *} + ${ta#* }" | bc); sum_new=$(echo "$sum_new + ${tb% *} + ${tb#* }" | bc)
done <"$scratch/sample"
echo "sum: old $sum_old s, new $sum_new s, ratio $(echo "scale=3; $sum_new / $sum_old" | bc)"
