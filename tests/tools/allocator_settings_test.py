#!/usr/bin/env python3
"""The program runs on jemalloc with the settings it is built with.

jemalloc prints the options in force when the process exits if asked to
(stats_print); the program exits at once when it has no display, after its
allocator has started. Each setting that bounds the native process's memory
is checked as jemalloc itself reports it.

  python3 allocator_settings_test.py <quenza>
"""
import os
import re
import subprocess
import sys
import unittest

APP = None

# jemalloc's own name of each option and the value the program must run with.
EXPECTED = {
    "opt.narenas": "2",
    "opt.background_thread": "true",
    "opt.dirty_decay_ms": "1000",
    "opt.muzzy_decay_ms": "0",
    "opt.tcache_max": "1024",
}


def options_in_force(program):
    env = dict(os.environ, MALLOC_CONF="stats_print:true", DISPLAY="", WAYLAND_DISPLAY="")
    out = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
    text = out.stdout + out.stderr
    return dict(re.findall(r"^\s*(opt\.\w+): (\S+)", text, re.M))


class AllocatorSettings(unittest.TestCase):
    def test_the_program_runs_with_its_allocator_settings(self):
        found = options_in_force(APP)
        self.assertIn("opt.narenas", found, "the program did not run on jemalloc")
        for name, value in EXPECTED.items():
            with self.subTest(option=name):
                self.assertEqual(found.get(name), value)


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
