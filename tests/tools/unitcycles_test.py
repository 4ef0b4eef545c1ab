#!/usr/bin/env python3
"""Tests of tools/unitcycles.py on small trees made in a temporary folder."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "unitcycles.py")

# Two classes: A (a.h, a.cpp) and B (b.h, b.cpp); B's .cpp includes a.h.
BASE = {
    "a.h": "#pragma once\nclass A {\npublic:\n  int show();\n  int name();\n};\n",
    "a.cpp": '#include "lib/a.h"\nint A::name() { return 1; }\n',
    "b.h": "#pragma once\nstruct B : public Other {\n  int run();\n};\n",
    "b.cpp": '#include "lib/b.h"\n#include "lib/a.h"\nint B::run() { return 0; }\n',
}

CASES = [
    # (name, extra files, circle expected)
    ("a .cpp of A's members that calls up into B", {
        "awindows.cpp": '#include "lib/a.h"\n#include "lib/b.h"\n\nint A::show()\n{\n  return 0;\n}\n'}, True),
    ("a return type qualified by another class", {
        "awindows.cpp": '#include "lib/b.h"\nB::Result A::show() { return {}; }\n'}, True),
    ("a header of its name in a subfolder", {
        "internal/a2.h": "#pragma once\nint helper();\n",
        "a2.cpp": '#include "lib/internal/a2.h"\n#include "lib/b.h"\nint helper() { return 0; }\n',
        "a.cpp": '#include "lib/a.h"\n#include "lib/internal/a2.h"\nint A::name() { return 1; }\n'}, True),
    ("a .cpp that defines nothing of another unit", {
        "tool.cpp": '#include "lib/a.h"\n#include "lib/b.h"\nint main() { return 0; }\n'}, False),
    ("a .cpp whose calls are only declarations", {
        "awindows.cpp": '#include "lib/b.h"\nint A::show();\nstatic int x = B::run();\n'}, False),
]


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, "lib", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--root", root, "lib", "--clean", "lib"],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class UnitCycles(unittest.TestCase):
    def test_headerless_sources_count_with_the_unit_they_implement(self):
        for name, extra, circle in CASES:
            with self.subTest(name):
                status, out = run_checker({**BASE, **extra})
                self.assertEqual(status, 1 if circle else 0, out)
                if circle:
                    self.assertIn("a -> b -> a", out.replace("internal/a2", "a"), out)

    def test_base_tree_is_clean(self):
        status, out = run_checker(BASE)
        self.assertEqual(status, 0, out)
        self.assertIn("lib: no circle", out)


if __name__ == "__main__":
    unittest.main()
