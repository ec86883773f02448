#!/usr/bin/env python3
"""Fails when a native source includes a folder of its own layer or above.

The folders of src/ stand in layers (docs/architecture.md); a file may include
its own folder and any folder of a lower layer, nothing else. A folder that is
in no layer fails too, so a new one is placed before it grows.

  python3 tools/check_layers.py [--root SRC]
"""
import argparse
import os
import re
import sys

# Lowest first. Folders of one layer do not include each other.
LAYERS = [
    ["core"],
    ["json", "logging", "security", "config/permissions", "curl_library"],
    ["runtime", "files", "model", "config"],
    ["shell_api", "updater"],
    ["command_args"],
    ["lib", "shell"],
    ["data_roots"],
    ["board_order"],
    ["storage"],
    ["cloud/client", "offline_queue", "images", "migration",
     "window_shape", "window_state", "data_location"],
    ["board_purge", "click_through", "export", "cloud/realtime_socket", "cloud/realtime", "cloud/team",
     "cloud/sharing", "cloud/snapshots", "cloud/publications", "cloud/thumbnail_backfill", "cloud/upload"],
    ["user_data", "cloud/sync", "cloud/publication_renditions"],
    # The sync's rooms, above its shared pieces (cloud/sync itself). Push
    # stands above pull: an upload writes a moved-on cloud version through the
    # pull's board writes and a full sync runs the pull, while the pull only
    # needs the upload's payload to know its own unanswered upload, which is
    # why upload_payload and upload_recovery sit in pull.
    ["cloud/sync/images"],
    ["cloud/sync/pull"],
    ["cloud/sync/push"],
    ["cloud/sync/conflicts"],
    ["cloud/sync/commands"],
    ["cloud/auth"],
    ["shell/gtk"],
    ["app"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")


def folder_of(relpath):
    """The layered folder that holds relpath (the longest one that fits)."""
    best = None
    for folder in RANK:
        if relpath.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    problems = []
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root)
            if "/" not in rel:
                continue
            own = folder_of(rel)
            if own is None:
                problems.append(f"{rel}: folder {os.path.dirname(rel)} is in no layer (tools/check_layers.py)")
                continue
            with open(path, errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                if not os.path.exists(os.path.join(root, included)):
                    continue  # a system or generated header
                other = folder_of(included)
                if other is None or other == own:
                    continue
                if RANK[other] >= RANK[own]:
                    line = text.count("\n", 0, match.start()) + 1
                    where = "up" if RANK[other] > RANK[own] else "sideways"
                    problems.append(f"{rel}:{line}: includes {included}, {where} from {own} to {other}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=os.path.join(here, "src"))
    args = parser.parse_args()
    problems = check(args.root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layers")
        return 1
    print("layers: every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
