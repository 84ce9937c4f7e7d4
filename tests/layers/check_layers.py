#!/usr/bin/env python3
"""Checks the tree's includes against the floors of docs/layers.md.

Usage: check_layers.py SOURCE_DIR [TABLE]   (TABLE defaults to SOURCE_DIR/docs/layers.md)

Fails (exit status 1, one line per fault) on:
  - a row that allows a folder which is not in a row further down (the floors would not be
    acyclic), names a folder twice, or allows its own folder;
  - a source file in a folder that no row covers;
  - an #include "..." (or <...>) of a project file in another folder that the including
    folder's row does not allow.
An include is looked up beside the including file first, then from the source root (the include
root); one found in neither place is not a project file (generated, or a system header).
"""
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
EVERY_FOLDER_BELOW = "every folder below"


def read_floors(strTable):
    """The rows of the "Floors" table, top first: [(folder, set of allowed folders or None)].
    None stands for every folder below."""
    rows = []
    bInSection = False
    with open(strTable, encoding="utf-8") as f:
        for strLine in f:
            if strLine.startswith("## "):
                bInSection = strLine.strip() == "## Floors"
                continue
            if not bInSection or not strLine.startswith("|"):
                continue
            cells = [c.strip() for c in strLine.strip().strip("|").split("|")]
            if len(cells) != 2 or cells[0] == "folder" or set(cells[0]) <= {"-"}:
                continue
            folder = cells[0].strip("`")
            if cells[1] == EVERY_FOLDER_BELOW:
                rows.append((folder, None))
            else:
                rows.append((folder, set(re.findall(r"`([^`]+)`", cells[1]))))
    return rows


def check_table(rows):
    faults = []
    if not rows:
        return ["the table has no rows under \"## Floors\""]
    seen = set()
    for i, (folder, allowed) in enumerate(rows):
        if folder in seen:
            faults.append(f"table: {folder} has two rows")
        seen.add(folder)
        below = {f for f, _ in rows[i + 1:]}
        for other in sorted(allowed or ()):
            if other == folder:
                faults.append(f"table: {folder} allows itself")
            elif other not in below:
                faults.append(f"table: {folder} allows {other}, which is not below it")
    return faults


def folder_of(strPath, folders):
    """The longest row folder that starts the path, or None."""
    best = None
    for folder in folders:
        if strPath == folder or strPath.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(strRoot):
    try:
        out = subprocess.run(["git", "-C", strRoot, "ls-files", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        out = []
        for dirpath, dirnames, filenames in os.walk(strRoot):
            dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build"]
            out += [os.path.relpath(os.path.join(dirpath, n), strRoot) for n in filenames]
    return sorted(p for p in out if p.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(strRoot, p)))


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def check_includes(strRoot, rows):
    faults = []
    allowed_of = {folder: allowed for folder, allowed in rows}
    order = [folder for folder, _ in rows]
    files = source_files(strRoot)
    known = set(files)
    for strFile in files:
        folder = folder_of(strFile, order)
        if folder is None:
            faults.append(f"{strFile}: its folder has no row in the table")
            continue
        allowed = allowed_of[folder]
        if allowed is None:
            allowed = set(order[order.index(folder) + 1:])
        with open(os.path.join(strRoot, strFile), encoding="utf-8", errors="replace") as f:
            for nLine, strLine in enumerate(f, 1):
                m = INCLUDE.match(strLine)
                if not m:
                    continue
                strBeside = os.path.normpath(os.path.join(os.path.dirname(strFile), m.group(1)))
                strFromRoot = os.path.normpath(m.group(1))
                target = strBeside if strBeside in known else strFromRoot if strFromRoot in known else None
                if target is None:
                    continue
                to = folder_of(target, order)
                if to is None or to == folder or to in allowed:
                    continue
                faults.append(f"{strFile}:{nLine}: {folder} may not include {target} ({to})")
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    strRoot = argv[1]
    strTable = argv[2] if len(argv) == 3 else os.path.join(strRoot, "docs", "layers.md")
    rows = read_floors(strTable)
    faults = check_table(rows)
    if not faults:
        faults = check_includes(strRoot, rows)
    for strFault in faults:
        print(strFault)
    if faults:
        print(f"{len(faults)} fault(s) against {strTable}")
        return 1
    print(f"every include keeps to the {len(rows)} floors of {strTable}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
