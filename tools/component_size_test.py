#!/usr/bin/env python3
"""Runs tools/component_size.py on small made-up checkouts and checks what it finds."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "component_size.py")
loader_info = importlib.util.spec_from_file_location("component_size", TOOL)
component_size = importlib.util.module_from_spec(loader_info)
loader_info.loader.exec_module(component_size)


def code(n):
    """A component of n lines of code."""
    body = "".join(f"  const v{i} = {i};\n" for i in range(n - 3))
    return f"export function C() {{\n{body}  return null;\n}}\n"


def commented(n_code, n_comments):
    """A component of n_code lines of code beside many lines that are not code."""
    noise = "// why\n\n/*\n * more why\n */\n" * n_comments
    jsx = "  {/* a note in the markup */}\n" * n_comments
    return noise + code(n_code).replace("  return null;\n", jsx + "  return null;\n")


CASES = [
    ("a file of 300 lines of code passes", {"a/Small.tsx": code(300)}, {}, None),
    ("a file of 301 lines of code fails", {"a/Big.tsx": code(301)}, {}, "frontend/src/a/Big.tsx: 301 lines of code, over 300"),
    ("blank lines and comments do not count", {"a/Told.tsx": commented(290, 40)}, {}, None),
    ("a test is no component", {"a/Big.test.tsx": code(400)}, {}, None),
    ("a module that is not a component is not counted", {"a/big.ts": code(400)}, {}, None),
    ("a file on the exceptions may be over", {"a/Big.tsx": code(400)}, {"a/Big.tsx": "being split"}, None),
    ("an exception under the limit must leave the list", {"a/Big.tsx": code(200)}, {"a/Big.tsx": "being split"}, "no longer over 300: take it off the exceptions"),
    ("an exception for a file that is gone fails", {"a/Small.tsx": code(10)}, {"a/Gone.tsx": "being split"}, "a/Gone.tsx: on the exceptions in tools/component_size.py but not a component file"),
]


ROOTS = []


def made_up(files):
    root = tempfile.mkdtemp()
    ROOTS.append(root)
    for path, text in files.items():
        full = os.path.join(root, "frontend", "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


def main():
    failed = 0
    for name, files, exceptions, want in CASES:
        faults = component_size.check(made_up(files), exceptions)
        ok = (not faults) if want is None else (len(faults) == 1 and want in faults[0])
        if not ok:
            failed += 1
            print(f"FAIL {name}: got {faults}")
    # The command itself: exit status and its lines, on a checkout with one long file.
    r = subprocess.run([sys.executable, TOOL, made_up({"a/Big.tsx": code(301)})], capture_output=True, text=True)
    if r.returncode != 1 or "1 component files too long" not in r.stdout:
        failed += 1
        print(f"FAIL the command exits 1 on a long file: {r.returncode} {r.stdout}")
    r = subprocess.run([sys.executable, TOOL, made_up({"a/Small.tsx": code(30)})], capture_output=True, text=True)
    if r.returncode != 0:
        failed += 1
        print(f"FAIL the command exits 0 when all are short: {r.returncode} {r.stdout}")
    for root in ROOTS:
        shutil.rmtree(root, ignore_errors=True)
    if failed:
        print(f"{failed} failed")
        return 1
    print(f"component size check: {len(CASES) + 2} cases pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
