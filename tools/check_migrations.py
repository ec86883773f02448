#!/usr/bin/env python3
"""Fails when a migration that has shipped is edited, renamed or removed.

A project deployed with `supabase db push` applies each migration file once
and never looks at it again: an edit to a file it has already applied never
reaches that database, so the deployed schema silently drifts from the one
the tests run against. A change to the schema is therefore a new migration.

What has shipped is what the latest release tag (`v*`) reachable from HEAD
holds; before the first release, what BASELINE_COMMIT holds. New files are
fine; any file of the baseline that differs in the working tree (edited,
removed or renamed) fails. Without git or without the baseline commit (a
tarball, a shallow clone) there is nothing to compare with: the check says
so and passes.

  python3 tools/check_migrations.py [--root CHECKOUT] [--baseline COMMIT]
"""
import argparse
import os
import subprocess
import sys

# The commit whose migrations count as shipped until a release is tagged:
# the tree as it stood when this check was added.
BASELINE_COMMIT = "393e86009864aff21a73f03d98fd0973913269dc"
MIGRATIONS = "backend/supabase/migrations"


def git(root, *args):
    """Runs git in root; returns (exit code, stdout), or None without git."""
    try:
        done = subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)
    except FileNotFoundError:
        return None
    return done.returncode, done.stdout.strip()


def find_base(root, fallback):
    """The commit to compare with and a few words naming it, or (None, why)."""
    inside = git(root, "rev-parse", "--is-inside-work-tree")
    if inside is None:
        return None, "git is not installed"
    if inside[0] != 0 or inside[1] != "true":
        return None, "this checkout is not a git working tree"
    tag = git(root, "describe", "--tags", "--abbrev=0", "--match", "v*", "HEAD")
    if tag[0] == 0 and tag[1]:
        return tag[1], f"release {tag[1]}"
    if git(root, "cat-file", "-e", f"{fallback}^{{commit}}")[0] != 0:
        return None, f"the baseline commit {fallback[:12]} is not in this clone (shallow?)"
    return fallback, f"commit {fallback[:12]} (no release tagged yet)"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--baseline", default=BASELINE_COMMIT,
                        help="the commit that counts as shipped while no v* tag exists")
    args = parser.parse_args(argv)

    base, named = find_base(args.root, args.baseline)
    if base is None:
        print(f"migrations: not checked, {named}")
        return 0
    # Against the working tree, so an edit is caught before it is committed.
    # New files (A) are how the schema changes; anything else is a rewrite.
    code, out = git(args.root, "diff", "-M", "--name-status", "--diff-filter=MDR", base, "--", MIGRATIONS)
    if code != 0:
        print(f"migrations: git diff against {named} failed", file=sys.stderr)
        return 1
    changed = [line.split("\t") for line in out.splitlines() if line]
    if not changed:
        print(f"migrations: every migration of {named} is unchanged")
        return 0
    print(f"migrations: FAILED: migrations that {named} holds were changed:")
    for status, path, *renamed in changed:
        what = {"M": "edited", "D": "removed", "R": "renamed"}[status[0]]
        print(f"  {path}: {what}" + (f" to {renamed[0]}" if renamed else ""))
    print("A deployed database never runs a migration again once it has applied it, so this change "
          "would never reach it. Put the old file back as it was and add a new migration instead "
          "(supabase migration new <what>, or a file named YYYYMMDDHHMMSS_<what>.sql).")
    return 1


if __name__ == "__main__":
    sys.exit(main())
