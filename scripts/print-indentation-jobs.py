#!/usr/bin/env python3
"""Prints the indentation jobs a project file holds, in the order of the job list: name,
models, placements of the grid and the results with their contact areas (greater first),
and whether the results are ranked by area. With --first-name it prints only the first
job's name (for the line of a script that refines it). With --results it prints every result
of the first job, one a line: position index, direction index, self angle and area (17
digits), ordered by the three indices (for comparing runs).

    python3 scripts/print-indentation-jobs.py project.qelproject [--first-name | --results]
"""

import sys
import tarfile
import xml.etree.ElementTree as ET


def jobs(path):
    with tarfile.open(path, "r:gz") as archive:
        def read(name):
            return ET.fromstring(archive.extractfile(name).read())
        index = read("indentation/data.xml")
        for ref in index.findall("job"):
            root = read("indentation/" + ref.get("ref"))
            yield root.find("job")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    found = list(jobs(sys.argv[1]))
    if "--first-name" in sys.argv[2:]:
        print(found[0].get("name") if found else "")
        return
    if "--results" in sys.argv[2:]:
        rows = []
        for result in (found[0].iter("result") if found else []):
            rows.append((int(result.findtext("positionIndex")), int(result.findtext("directionIndex")),
                         float(result.findtext("selfAngle")), float(result.findtext("area"))))
        for row in sorted(rows):
            print("%d %d %.17g %.17g" % row)
        return
    print("Indentation jobs in %s: %d" % (sys.argv[1], len(found)))
    for job in found:
        grid = job.find("grid")
        positions = int(next(grid.iter("positions")).get("count")) if grid is not None else 0
        directions = int(next(grid.iter("rotations")).get("count")) if grid is not None else 0
        areas = [float(r.findtext("area")) for r in job.iter("result")]
        ranked = all(a >= b for a, b in zip(areas, areas[1:]))
        print("  \"%s\": %s against %s, %d positions x %d directions, %d results%s" % (
            job.get("name"), job.get("sceneelement_moving"), job.get("sceneelement_static"),
            positions, directions, len(areas),
            (", ranked by area" if ranked else ", NOT ranked by area") if areas else ""))
        for result in list(job.iter("result"))[:5]:
            print("    area %8.3f  %s" % (float(result.findtext("area")), result.findtext("info")))


if __name__ == "__main__":
    main()
