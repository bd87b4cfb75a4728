#!/usr/bin/env bash
# Prints the contact faces and the contact area per time step and model of a collision
# CSV written by "exportcollisiondata" (comma-separated, one row per collision group).
set -euo pipefail
file="${1:?usage: print-contacts.sh collisions.csv}"
awk -F, 'NR > 1 {
           sub(/\r$/, "")
           key = $1 SUBSEP $2
           if (!(key in faces)) order[++n] = key
           faces[key] += $4; area[key] += $5; groups[key]++
         }
         END {
           if (n == 0) { print "No contacts recorded"; exit }
           for (i = 1; i <= n; ++i) {
             split(order[i], part, SUBSEP)
             printf "Time step %s, %s: %d contact faces in %d groups, area %.3f\n", part[1], part[2], faces[order[i]], groups[order[i]], area[order[i]]
           }
         }' "$file" | sort -s -k3,3n
