#!/usr/bin/env python3
"""Exits 0 when two collision CSVs written by "exportcollisiondata" hold the same
collision data: the rows' collision columns (time step, model, group name, triangles,
area, comment), compared as sets of rows since a reload may change the models' order.
Further columns (the reference plane's dip values, filled only once a plane exists) are
not collision data and are left out. Prints the first difference on stderr."""
import csv
import sys

COLUMNS = ("Timestep", "Model", "Name", "Triangles", "Area", "Comment")


def collision_rows(path):
    with open(path, newline="", encoding="utf-8") as handle:
        reader = csv.reader(handle)
        header = next(reader, None)
        if header is None:
            raise ValueError(f"{path}: no header")
        missing = [c for c in COLUMNS if c not in header]
        if missing:
            raise ValueError(f"{path}: no column {', '.join(missing)}")
        index = [header.index(c) for c in COLUMNS]
        rows = []
        for number, row in enumerate(reader, start=2):
            if len(row) < len(header):
                raise ValueError(f"{path}: line {number} has {len(row)} of {len(header)} fields")
            rows.append(tuple(row[i] for i in index))
        return sorted(rows)


def main(first, second):
    try:
        a, b = collision_rows(first), collision_rows(second)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    if a == b:
        return 0
    only_a = sorted(set(a) - set(b))
    only_b = sorted(set(b) - set(a))
    print(f"{len(a)} rows against {len(b)}; first only in {first}: {only_a[:1]}, "
          f"first only in {second}: {only_b[:1]}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: same-collision-columns.py first.csv second.csv", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
