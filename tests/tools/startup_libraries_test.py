#!/usr/bin/env python3
"""The program starts without the libraries it opens on first use.

libcurl and libvips (and what they bring) are opened the first time a request
is made or a picture is worked on; a start that shows the first frame loads
neither. A build that links one of them again loads it, and everything it
needs, before main() on every start.

  python3 startup_libraries_test.py <quenza>
"""
import os
import subprocess
import sys
import unittest

APP = None

# Opened on first use, never at start: the soname's stem.
OPENED_ON_FIRST_USE = ["libcurl.so", "libvips.so"]


def loaded_at_start(program):
    """The sonames the dynamic loader maps before main(), as ldd lists them."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run([program], env=env, capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


class StartupLibraries(unittest.TestCase):
    def test_start_loads_no_library_that_is_opened_on_first_use(self):
        loaded = loaded_at_start(APP)
        self.assertTrue(any(name.startswith("libwebkit2gtk") for name in loaded),
                        f"the loader's list looks wrong: {loaded}")
        for stem in OPENED_ON_FIRST_USE:
            with self.subTest(library=stem):
                self.assertEqual([name for name in loaded if name.startswith(stem)], [])


if __name__ == "__main__":
    APP = sys.argv.pop(1)
    unittest.main()
