#!/usr/bin/env python3
"""The include check that every layer passes before it compiles (cmake/check_layer_includes.py)."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, "cmake", "check_layer_includes.py")

# (line, refused): a path that climbs with ".." or starts at "/" reaches past the include roots.
CASES = [
    ('#include "../driver/x.h"', True),
    ('#include "../../driver/x.h"', True),
    ('#include "common/../driver/x.h"', True),   # through the root's link to common/
    ('#include <../driver/x.h>', True),          # from the public header's directory
    ('  #  include "..//driver/x.h"', True),
    ('#include "/work/src/driver/x.h"', True),
    ('#include_next "../x.h"', True),
    ('#include "framework/network_camera.h"', False),
    ('#include "webservice/device_ws_types.h"', False),
    ('#include <boost/thread/mutex.hpp>', False),
    ('#include "framework/a..b.h"', False),       # dots inside a name
    ('// #include "../driver/x.h"', False),       # not a directive
]


def run_check(files):
    return subprocess.run([sys.executable, "-B", CHECK, "--layer", "framework", *files],
                          capture_output=True, text=True, timeout=60)


class CheckLayerIncludes(unittest.TestCase):
    def test_each_form(self):
        with tempfile.TemporaryDirectory() as d:
            for n, (line, refused) in enumerate(CASES):
                with self.subTest(line=line):
                    path = os.path.join(d, f"case{n}.cpp")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write("// a source of the layer\n" + line + "\nint x;\n")
                    r = run_check([path])
                    self.assertEqual(r.returncode, 1 if refused else 0, r.stderr)
                    if refused:
                        self.assertIn(f"{path}:2:", r.stderr)

    def test_names_every_fault_of_every_file(self):
        with tempfile.TemporaryDirectory() as d:
            clean = os.path.join(d, "clean.h")
            bad = os.path.join(d, "bad.cpp")
            with open(clean, "w", encoding="utf-8") as f:
                f.write('#pragma once\n#include "framework/clock.h"\n')
            with open(bad, "w", encoding="utf-8") as f:
                f.write('#include "../driver/a.h"\n#include "framework/clock.h"\n#include "../plugin/b.h"\n')
            r = run_check([clean, bad])
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"{bad}:1:", r.stderr)
            self.assertIn(f"{bad}:3:", r.stderr)
            self.assertNotIn(clean, r.stderr)
            self.assertEqual(run_check([clean]).returncode, 0)
            self.assertEqual(run_check([os.path.join(d, "missing.h")]).returncode, 1)


if __name__ == "__main__":
    unittest.main()
