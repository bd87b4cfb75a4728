#!/usr/bin/env bash
# Prints every accepted step of a trajectory (0 .. steps - 1) with the contact faces and
# area of each model, from the collision CSV "exportcollisiondata" wrote after the run;
# a step without a row had no contact.
set -euo pipefail
file="${1:?usage: print-trajectory-steps.sh collisions.csv steps}"
steps="${2:?usage: print-trajectory-steps.sh collisions.csv steps}"
awk -F, -v steps="$steps" 'NR > 1 {
           sub(/\r$/, "")
           if (!(($1, $2) in faces)) { models[$1] = models[$1] (models[$1] == "" ? "" : SUBSEP) $2 }
           faces[$1, $2] += $4; area[$1, $2] += $5
         }
         END {
           for (t = 0; t < steps; ++t) {
             if (!(t in models)) { printf "Step %d: no contact\n", t; continue }
             n = split(models[t], names, SUBSEP)
             # The CSV lists the models in their order in memory: print them by name.
             for (i = 2; i <= n; ++i)
               for (j = i; j > 1 && names[j - 1] > names[j]; --j) { tmp = names[j]; names[j] = names[j - 1]; names[j - 1] = tmp }
             line = sprintf("Step %d:", t)
             for (i = 1; i <= n; ++i)
               line = line sprintf(" %s %d faces, area %.3f%s", names[i], faces[t, names[i]], area[t, names[i]], i < n ? ";" : "")
             print line
           }
         }' "$file"
