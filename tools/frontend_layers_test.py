#!/usr/bin/env python3
"""Runs tools/frontend_layers.py on small made-up checkouts and checks what it finds."""
import os
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "frontend_layers.py")

DOC = """# Architecture

## Front end

1. `low`
2. `mid`, `side`
3. `high`

## Native

1. `ignored`
"""

BASE = {
    "low/a.ts": "export const a = 1;\n",
    "low/index.ts": 'export * from "./a";\n',
    "mid/b.ts": 'import { a } from "../low";\nexport const b = a;\n',
    "side/c.ts": "export const c = 3;\n",
    "high/d.tsx": 'import { b } from "../mid/b";\nimport { c } from "../side/c";\nexport const d = b + c;\n',
}


def run(extra, doc=DOC):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
            f.write(doc)
        for path, text in {**BASE, **extra}.items():
            full = os.path.join(root, "frontend", "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, TOOL, root], capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr


CASES = [
    ("imports that go down pass", {}, 0, "every import goes downwards"),
    ("an import of a higher layer fails", {"low/up.ts": 'import { d } from "../high/d";\n'}, 1, "low/up.ts:1: imports high/d.tsx, a higher layer than low/"),
    ("an import of a folder's index counts as that folder", {"low/up.ts": 'export * from "../mid";\n', "mid/index.ts": 'export * from "./b";\n'}, 1, "imports mid/index.ts, a higher layer"),
    ("an import within the same layer fails", {"side/over.ts": 'import { b } from "../mid/b";\n'}, 1, "the same layer as side/"),
    ("a dynamic import counts", {"mid/late.ts": 'export const load = () => import("../high/d");\n'}, 1, "imports high/d.tsx"),
    ("a test may import anything", {"low/a.test.ts": 'import { d } from "../high/d";\n'}, 0, "every import goes downwards"),
    ("a folder the order does not name fails", {"extra/e.ts": "export const e = 5;\n"}, 1, "frontend/src/extra: the layer order does not name this folder"),
    ("a module outside any folder fails", {"main.tsx": 'import "./high/d";\n'}, 1, "modules belong in a folder"),
]


def main():
    failed = 0
    for name, extra, want_rc, want_text in CASES:
        rc, out = run(extra)
        ok = rc == want_rc and want_text in out
        failed += not ok
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"\n     rc {rc}, output:\n{out}"))
    rc, out = run({}, doc=DOC.replace("3. `high`", "3. `high`, `gone`"))
    ok = rc == 1 and "`gone` is not a folder" in out
    failed += not ok
    print(("ok   " if ok else "FAIL ") + "a name the order keeps for a missing folder fails" + ("" if ok else f"\n{out}"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
