#!/usr/bin/env python3
"""Runs tools/check_migrations.py on small made-up repositories and checks what it finds."""
import os
import shutil
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_migrations.py")
MIGRATIONS = "backend/supabase/migrations"
FIRST = "20260101000000_tables.sql"
SECOND = "20260201000000_policies.sql"


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=t", "-c", "user.email=t@t", *args],
                   check=True, capture_output=True)


def write(root, name, text):
    path = os.path.join(root, MIGRATIONS, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def commit(root, message):
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", message)
    return subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], check=True,
                          capture_output=True, text=True).stdout.strip()


def check(root, baseline):
    r = subprocess.run([sys.executable, TOOL, "--root", root, "--baseline", baseline],
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def repo(root):
    """A history of two commits: FIRST, then SECOND beside it. Returns the first commit."""
    git(root, "init", "-q")
    write(root, FIRST, "create table a ();\n")
    first = commit(root, "first")
    write(root, SECOND, "alter table a enable row level security;\n")
    commit(root, "second")
    return first


def edit_first(root):
    write(root, FIRST, "create table a (id int);\n")


def remove_first(root):
    os.remove(os.path.join(root, MIGRATIONS, FIRST))


def rename_first(root):
    git(root, "mv", f"{MIGRATIONS}/{FIRST}", f"{MIGRATIONS}/20260101000000_renamed.sql")
    commit(root, "rename")


def add_third(root):
    write(root, "20260301000000_more.sql", "create table b ();\n")


def edit_second(root):
    write(root, SECOND, "alter table a disable row level security;\n")


def edit_first_committed(root):
    edit_first(root)
    commit(root, "edit in place")


def tag_then_edit_second(root):
    # A release tagged before SECOND existed does not hold it: it may still change.
    git(root, "tag", "v0.1.0", "HEAD~1")
    edit_second(root)


def tag_then_edit_first(root):
    git(root, "tag", "v0.1.0", "HEAD")
    edit_first(root)


def tag_holds_second(root):
    git(root, "tag", "v0.2.0", "HEAD")
    edit_second(root)


def other_files(root):
    with open(os.path.join(root, "README.md"), "w") as f:
        f.write("changed\n")
    os.makedirs(os.path.join(root, "backend", "supabase", "tests"), exist_ok=True)
    with open(os.path.join(root, "backend", "supabase", "tests", "t.sql"), "w") as f:
        f.write("select 1;\n")


# (name, what to do after the history is made, baseline: "first" or a made-up commit,
#  exit code, text the output holds)
CASES = [
    ("nothing changed passes", lambda r: None, "first", 0, "unchanged"),
    ("a new migration passes", add_third, "first", 0, "unchanged"),
    ("changes outside the migrations pass", other_files, "first", 0, "unchanged"),
    ("an edit in the working tree fails", edit_first, "first", 1, f"{FIRST}: edited"),
    ("a committed edit fails", edit_first_committed, "first", 1, f"{FIRST}: edited"),
    ("a removed migration fails", remove_first, "first", 1, f"{FIRST}: removed"),
    ("a renamed migration fails", rename_first, "first", 1, f"{FIRST}: renamed to"),
    ("the failure says what to do", edit_first, "first", 1, "add a new migration instead"),
    ("a migration newer than the baseline commit may change", edit_second, "first", 0, "unchanged"),
    ("a release tag is the baseline once there is one", tag_then_edit_second, "first", 0, "release v0.1.0"),
    ("a release's migration may not change", tag_then_edit_first, "first", 1, f"{FIRST}: edited"),
    ("the latest release counts, not the commit", tag_holds_second, "first", 1, f"{SECOND}: edited"),
    ("a baseline missing from the clone passes and says so", edit_first, "0" * 40, 0, "is not in this clone"),
]


def main():
    if shutil.which("git") is None:
        print("check_migrations_test: git is not installed")
        return 1
    failed = 0
    for name, act, baseline, want_rc, want_text in CASES:
        with tempfile.TemporaryDirectory() as root:
            first = repo(root)
            act(root)
            rc, out = check(root, first if baseline == "first" else baseline)
        if rc != want_rc or want_text not in out:
            failed += 1
            print(f"FAIL {name}: exit {rc} (want {want_rc}), output:\n{out}")

    # A tarball: no .git anywhere above the files.
    with tempfile.TemporaryDirectory() as root:
        write(root, FIRST, "create table a ();\n")
        rc, out = check(root, "0" * 40)
        if rc != 0 or "not a git working tree" not in out:
            failed += 1
            print(f"FAIL a tree without git passes and says so: exit {rc}, output:\n{out}")

    total = len(CASES) + 1
    if failed:
        print(f"check_migrations_test: {failed} of {total} cases failed")
        return 1
    print(f"check_migrations_test: {total} cases pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
