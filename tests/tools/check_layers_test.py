#!/usr/bin/env python3
"""The layer check on small source trees: what passes and what fails."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check_layers.py")


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


BASE = {"core/result.h": "#pragma once\n", "files/atomic_write.h": '#include "core/result.h"\n',
        "storage/save_board.h": '#include "files/atomic_write.h"\n',
        "images/images.h": "#pragma once\n", "app/run.cpp": '#include "storage/save_board.h"\n'}


class CheckLayersTest(unittest.TestCase):
    def test_includes_that_go_down_pass(self):
        code, out = run_on(BASE | {"storage/board_file.cpp": '#include <vector>\n#include "storage/save_board.h"\n'
                                                              '#include "generated_only.h"\n'})
        self.assertEqual(code, 0, out)

    def test_includes_against_the_layers_fail_naming_file_and_line(self):
        cases = [
            ("files/capped_read.cpp", '#include "core/result.h"\n#include "storage/save_board.h"\n',
             "files/capped_read.cpp:2: includes storage/save_board.h, up from files to storage"),
            ("storage/open_board.cpp", '#include "app/run.cpp"\n', "up from storage to app"),
            ("migration/data_version.cpp", '#include "images/images.h"\n', "sideways from migration to images"),
            ("shell/page_calls.cpp", '#include "shell/gtk/gtk_app.h"\n', "up from shell to shell/gtk"),
            ("nowhere/thing.cpp", '#include "core/result.h"\n', "folder nowhere is in no layer"),
        ]
        for rel, text, expected in cases:
            with self.subTest(rel=rel):
                files = BASE | {rel: text, "shell/gtk/gtk_app.h": "#pragma once\n"}
                code, out = run_on(files)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_the_program_itself_keeps_its_layers(self):
        done = subprocess.run([sys.executable, CHECKER], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()
