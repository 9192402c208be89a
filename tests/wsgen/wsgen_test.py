#!/usr/bin/env python3
"""Tests of the web-service generator itself (webservice/gen/wsgen.py) on a tiny schema.

The generated text is checked against the files in expected/webservice. After a
deliberate change of the generator, rewrite them with
    WSGEN_UPDATE_GOLDEN=1 python3 tests/wsgen/wsgen_test.py
and review the difference like any other change.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GEN_DIR = os.path.join(ROOT, "webservice", "gen")
WSGEN = os.path.join(GEN_DIR, "wsgen.py")
TINY = os.path.join(HERE, "schema", "tiny.schema")
EXPECTED = os.path.join(HERE, "expected", "webservice")
# Small chunk counts, so that both a split and a single chunk are exercised.
OPTIONS = ["--class-chunks", "2", "--message-chunks", "1", "--pointer-chunks", "1"]


def run_wsgen(schemas, outdir, *extra):
    return subprocess.run([sys.executable, "-B", WSGEN, *OPTIONS, *extra, *schemas, outdir],
                          capture_output=True, text=True, timeout=60)


def written(outdir):
    d = os.path.join(outdir, "webservice")
    return sorted(os.listdir(d)) if os.path.isdir(d) else []


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Workdir(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wsgen_test_")
        self.addCleanup(shutil.rmtree, self.tmp)

    def generate(self, schema=TINY, out="out"):
        outdir = os.path.join(self.tmp, out)
        r = run_wsgen([schema], outdir)
        self.assertEqual(r.returncode, 0, r.stderr)
        return outdir

    def schema_with(self, text, name="tiny.schema"):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path


class GoldenOutput(Workdir):
    def test_every_output_matches_its_expected_file(self):
        outdir = self.generate()
        out = os.path.join(outdir, "webservice")
        names = written(outdir)
        if os.environ.get("WSGEN_UPDATE_GOLDEN"):
            shutil.rmtree(EXPECTED, ignore_errors=True)
            shutil.copytree(out, EXPECTED)
            self.skipTest("expected files rewritten")
        self.assertEqual(names, sorted(os.listdir(EXPECTED)), "the set of generated files changed")
        for name in names:
            got, want = read(os.path.join(out, name)), read(os.path.join(EXPECTED, name))
            if got != want:
                diff = "".join(list(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                                         "expected/" + name, "generated/" + name))[:60])
                self.fail("%s differs from its expected text:\n%s" % (name, diff))

    def test_list_outputs_names_exactly_the_written_files(self):
        outdir = self.generate()
        r = run_wsgen([TINY], outdir, "--list-outputs")
        self.assertEqual(r.returncode, 0, r.stderr)
        listed = [line.split(" ", 1) for line in r.stdout.splitlines()]
        self.assertEqual(sorted(n for _, n in listed), written(outdir))
        self.assertEqual([n for kind, n in listed if kind == "test"], ["device_ws_testsupport.cpp"])
        self.assertTrue(all(kind in ("core", "test") for kind, _ in listed))


class RewritesOnlyChangedFiles(Workdir):
    """Dependents recompile only what changed: the generator must not touch the rest."""

    def mtimes(self, outdir):
        d = os.path.join(outdir, "webservice")
        return {n: os.stat(os.path.join(d, n)).st_mtime_ns for n in os.listdir(d)}

    def age(self, outdir):
        d = os.path.join(outdir, "webservice")
        for n in os.listdir(d):
            os.utime(os.path.join(d, n), ns=(10**18, 10**18))

    def test_a_second_run_rewrites_nothing(self):
        outdir = self.generate()
        self.age(outdir)
        self.generate()
        self.assertEqual(set(self.mtimes(outdir).values()), {10**18})

    def test_an_edit_rewrites_only_the_files_whose_text_changed(self):
        text = read(TINY)
        schema = self.schema_with(text)
        outdir = self.generate(schema)
        self.age(outdir)
        # A member that becomes nillable keeps its declaration (a pointer): only the
        # serializers of the classes holding it and the test tables change.
        edited = text.replace("ns1:created                 0..1    xsd:dateTime",
                              "ns1:created                 1 nil   xsd:dateTime")
        self.assertNotEqual(edited, text)
        self.schema_with(edited)
        self.generate(schema)
        changed = sorted(n for n, t in self.mtimes(outdir).items() if t != 10**18)
        self.assertEqual(changed, ["device_ws_classes_0.cpp", "device_ws_testsupport.cpp"])


class GeneratorErrors(Workdir):
    """A broken schema fails the run with the file and line of the fault, writes nothing."""

    CASES = [
        # name, appended declaration lines, expected message (after "tiny.schema:<line>: ")
        ("unknown member type", ["class ns1__Square 23", "    ns1:side 1 ns1:Length"],
         "unknown type ns1:Length"),
        ("unknown pointer type", ["pointer 36 ns1:Length"], "pointer or list of unknown type ns1:Length"),
        ("unknown base class", ["class ns1__Square 23 : ns1__Polygon"], "unknown base ns1__Polygon"),
        ("duplicate class id", ["class ns1__Square 21"],
         "type id 21 of ns1__Square is already taken by ns1__Circle"),
        ("duplicate enum id", ["enum ns1__Size 20 small large"],
         "type id 20 of ns1__Size is already taken by ns1__Shape"),
        ("id of a built-in type", ["class ns1__Square 4"],
         "type id 4 of ns1__Square is already taken by the built-in type string"),
        ("id of an envelope record", ["list 805 ns1:Shape"],
         "type id 805 of list of ns1:Shape is already taken by the envelope record SOAP_ENV__Fault"),
        ("duplicate XML name", ["class ns1__Colour 23"],
         "XML name ns1:Colour of ns1__Colour is already taken by ns1__Colour"),
        ("duplicate member", ["class ns1__Square 23", "    ns1:side 1 xsd:int", "    ns1:side 1 xsd:int"],
         "member side declared twice"),
    ]

    def test_each_fault_fails_with_its_place_and_cause(self):
        base = read(TINY)
        base_lines = len(base.splitlines())
        for name, lines, message in self.CASES:
            with self.subTest(name):
                schema = self.schema_with(base + "\n".join(lines) + "\n", "tiny.schema")
                outdir = os.path.join(self.tmp, "out_" + re.sub(r"\W", "_", name))
                r = run_wsgen([schema], outdir)
                self.assertNotEqual(r.returncode, 0)
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(written(outdir), [], "a failed run must write nothing")
                first = r.stderr.splitlines()[0]
                line = base_lines + len(lines)
                self.assertEqual(first, "wsgen: tiny.schema:%d: %s" % (line, message))

    def test_list_outputs_fails_the_same_way(self):
        schema = self.schema_with(read(TINY) + "class ns1__Square 21\n")
        r = run_wsgen([schema], os.path.join(self.tmp, "out"), "--list-outputs")
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(r.stdout, "")
        self.assertIn("already taken by ns1__Circle", r.stderr)


class BuiltinTable(unittest.TestCase):
    """The table of built-in types refuses rows that would clash in the generated code."""

    def setUp(self):
        sys.path.insert(0, GEN_DIR)
        self.addCleanup(sys.path.remove, GEN_DIR)
        import builtin_types
        self.bt = builtin_types
        self.rows = list(builtin_types.BUILTIN_TYPES)
        self.addCleanup(self.restore)

    def restore(self):
        self.bt.BUILTIN_TYPES[:] = self.rows

    def test_the_shipped_table_passes(self):
        self.bt.check_table()

    def test_clashing_rows_are_refused(self):
        B = self.bt.Builtin
        cases = [
            ("duplicate id", B("short", 1, "xsd:short", "short", "engine", by_name=False), "type id 1 of short"),
            ("duplicate name", B("int", 2, "xsd:integer", "int", "engine", by_name=False), "int listed twice"),
            ("one XML name chosen twice", B("wide", 2, "xsd:int", "long", "engine"), "xsd:int is chosen by name"),
            ("envelope id", B("wide", 805, "xsd:wide", "long", "engine"), "805 of Fault"),
            ("unknown body", B("wide", 2, "xsd:wide", "long", "magic"), "unknown body kind magic"),
        ]
        for name, row, message in cases:
            with self.subTest(name):
                self.bt.BUILTIN_TYPES[:] = self.rows + [row]
                with self.assertRaisesRegex(ValueError, re.escape(message)):
                    self.bt.check_table()


if __name__ == "__main__":
    unittest.main()
