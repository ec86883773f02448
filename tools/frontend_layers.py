#!/usr/bin/env python3
"""Checks that the front end's folders import only downwards.

The layer order lives in docs/architecture.md, in the front end's section:
one line per layer, lowest first, in the form

    N. `folder`, `folder`

A module may import its own folder and any folder of a lower layer; an import
of a folder in the same layer or a higher one, of a folder the order does not
name, or a folder the order names that does not exist, fails the check. Tests
(`*.test.ts`, `*.test.tsx`) are leaves that nothing imports, so they may reach
anywhere. Run from the checkout's root, or name the checkout:

    python3 tools/frontend_layers.py [checkout]

Exits 1 on any fault.
"""
import os
import re
import sys

ROOT = "frontend/src"
DOC = "docs/architecture.md"
SECTION = "## Front end"
LAYER_LINE = re.compile(r"^\s*(\d+)\.\s+((?:`[^`]+`\s*,?\s*)+)$")
IMPORT = re.compile(r"""(?:\bfrom|\bimport|\bvi\.mock)\s*\(?\s*["'](\.\.?(?:/[^"']*)?)["']""")
SOURCE_EXTS = (".ts", ".tsx")


def read_layers(doc_path):
    """Folder -> layer number, from the numbered list of the front end's section."""
    text = open(doc_path, encoding="utf-8").read()
    start = text.find(SECTION)
    if start < 0:
        sys.exit(f"{doc_path}: no '{SECTION}' section")
    end = text.find("\n## ", start + len(SECTION))
    body = text[start:] if end < 0 else text[start:end]
    layers = {}
    for line in body.splitlines():
        m = LAYER_LINE.match(line)
        if not m:
            continue
        for name in re.findall(r"`([^`]+)`", m.group(2)):
            if name in layers:
                sys.exit(f"{doc_path}: `{name}` is in two layers")
            layers[name] = int(m.group(1))
    if not layers:
        sys.exit(f"{doc_path}: the front end's section lists no layers")
    return layers


def folder_of(rel):
    """The top folder of a path relative to ROOT ('.' for a file at the top)."""
    return rel.split("/", 1)[0] if "/" in rel else "."


def resolve(base_dir, target):
    """The file an import names (a module, a folder's index, or any asset), or None."""
    p = os.path.normpath(os.path.join(base_dir, target))
    for cand in (p + ".ts", p + ".tsx", os.path.join(p, "index.ts"), os.path.join(p, "index.tsx"), p):
        if os.path.isfile(cand):
            return cand
    return None


def main():
    if len(sys.argv) > 1:
        os.chdir(sys.argv[1])
    layers = read_layers(DOC)
    faults = []
    for name in sorted(layers):
        if name != "." and not os.path.isdir(os.path.join(ROOT, name)):
            faults.append(f"{DOC}: `{name}` is not a folder of {ROOT}")
    for top in sorted(os.listdir(ROOT)):
        if os.path.isdir(os.path.join(ROOT, top)) and top not in layers:
            faults.append(f"{ROOT}/{top}: the layer order does not name this folder")
    for d, dirs, files in os.walk(ROOT):
        dirs[:] = [x for x in dirs if x != "node_modules"]
        for f in files:
            if not f.endswith(SOURCE_EXTS) or ".test." in f:
                continue
            full = os.path.join(d, f)
            rel = os.path.relpath(full, ROOT)
            here = folder_of(rel)
            if here == "." and "." not in layers:
                faults.append(f"{ROOT}/{rel}: modules belong in a folder")
                continue
            text = open(full, encoding="utf-8", errors="replace").read()
            for m in IMPORT.finditer(text):
                target = resolve(d, m.group(1))
                if target is None:
                    continue
                target_rel = os.path.relpath(target, ROOT)
                if target_rel.startswith(".."):
                    continue
                there = folder_of(target_rel)
                if there == here or there not in layers or here not in layers:
                    continue
                if layers[there] >= layers[here]:
                    line = text.count("\n", 0, m.start()) + 1
                    where = "the same layer as" if layers[there] == layers[here] else "a higher layer than"
                    faults.append(f"{ROOT}/{rel}:{line}: imports {target_rel}, {where} {here}/ ({there} is layer {layers[there]}, {here} is layer {layers[here]})")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} layer faults in the front end (the order is in {DOC})")
        return 1
    print("front end layers: every import goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
