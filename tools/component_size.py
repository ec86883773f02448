#!/usr/bin/env python3
"""Checks that no component file of the front end grows past 300 lines of code.

A `.tsx` file under frontend/src/ (tests aside) holds a component and what
only it uses; past 300 lines of code (blank lines and comments do not count)
it is doing more than one job, and is split into components and hooks of one
job each. A file on the exception list below may be over while it is being
split; once it is under, it must leave the list, so the list only shrinks.
Run from the checkout's root, or name the checkout:

    python3 tools/component_size.py [checkout]

Exits 1 on any fault.
"""
import os
import sys

ROOT = "frontend/src"
LIMIT = 300

# Files allowed over the limit for now, relative to ROOT, each with why.
EXCEPTIONS = {}


def lines_of_code(text):
    """The lines that hold code: not blank, not only a comment (//, /* */ or a JSX {/* */})."""
    count = 0
    in_block = False
    for raw in text.splitlines():
        line = raw.strip()
        if in_block:
            end = line.find("*/")
            if end < 0:
                continue
            in_block = False
            line = line[end + 2:].strip()
            if line in ("", "}"):
                continue
        if line == "" or line.startswith("//"):
            continue
        if line.startswith("/*") or line.startswith("{/*"):
            end = line.find("*/")
            if end < 0:
                in_block = True
                continue
            rest = line[end + 2:].strip()
            if line.startswith("{/*"):
                rest = rest[1:].strip() if rest.startswith("}") else rest
            if rest == "":
                continue
        count += 1
    return count


def check(checkout, exceptions):
    """The faults of the checkout's component files, as lines to print."""
    root = os.path.join(checkout, ROOT)
    faults = []
    seen = set()
    for d, dirs, files in os.walk(root):
        dirs[:] = sorted(x for x in dirs if x != "node_modules")
        for f in sorted(files):
            if not f.endswith(".tsx") or ".test." in f:
                continue
            full = os.path.join(d, f)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            seen.add(rel)
            n = lines_of_code(open(full, encoding="utf-8", errors="replace").read())
            if rel in exceptions:
                if n <= LIMIT:
                    faults.append(f"{ROOT}/{rel}: {n} lines of code, no longer over {LIMIT}: take it off the exceptions in tools/component_size.py")
            elif n > LIMIT:
                faults.append(f"{ROOT}/{rel}: {n} lines of code, over {LIMIT}: split it into components and hooks of one job each")
    for rel in sorted(set(exceptions) - seen):
        faults.append(f"{ROOT}/{rel}: on the exceptions in tools/component_size.py but not a component file")
    return faults


def main():
    checkout = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(checkout, EXCEPTIONS)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} component files too long (at most {LIMIT} lines of code each)")
        return 1
    waiting = f", {len(EXCEPTIONS)} still being split" if EXCEPTIONS else ""
    print(f"front end components: every file at most {LIMIT} lines of code{waiting}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
