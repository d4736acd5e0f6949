#!/usr/bin/env python3
"""Runs join_visuals.py on small visual folders: joining, the check against a stale file, and the
faults it refuses."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "join_visuals.py")
SOURCE = "/*{ \"INPUTS\": [] }*/\nvoid main() {\n    gl_FragColor = vec4(1.0);\n}\n"


def studio(uid, name):
    return {"schemaVersion": 1, "id": uid, "name": name, "scriptType": "generator"}


class JoinVisuals(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.visuals = os.path.join(self.folder.name, "visuals")
        self.output = os.path.join(self.folder.name, "joined.json")
        os.mkdir(self.visuals)

    def tearDown(self):
        self.folder.cleanup()

    def add(self, folder, meta, source=SOURCE):
        path = os.path.join(self.visuals, folder)
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "studio.json"), "w", encoding="utf-8", newline="") as f:
            f.write(json.dumps(meta, indent=2))
        with open(os.path.join(path, "visual.fs"), "w", encoding="utf-8", newline="") as f:
            f.write(source)

    def run_script(self, *extra):
        done = subprocess.run([sys.executable, SCRIPT, "--visuals", self.visuals, "--output", self.output, *extra],
                              capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_joins_in_folder_order_with_one_line_studio_and_exact_source(self):
        self.add("b Zweiter", studio("22222222-2222-4222-8222-222222222222", "Zwei"))
        self.add("a Erster", studio("11111111-1111-4111-9111-111111111111", "Eins \u00fc"))
        self.assertEqual(self.run_script()[0], 0)
        with open(self.output, encoding="utf-8") as f:
            elements = json.load(f)
        self.assertEqual([e["folder"] for e in elements], ["a Erster", "b Zweiter"])
        self.assertEqual([list(e) for e in elements], [["folder", "studio", "fs"]] * 2)
        self.assertEqual(elements[0]["fs"], SOURCE)
        self.assertNotIn("\n", elements[0]["studio"])
        self.assertIn('"name": "Eins \u00fc"', elements[0]["studio"])
        self.assertEqual(json.loads(elements[0]["studio"])["id"], "11111111-1111-4111-9111-111111111111")
        self.assertEqual(self.run_script("--check")[0], 0)

    def test_check_fails_when_the_joined_file_is_stale_or_missing(self):
        self.add("a", studio("11111111-1111-4111-8111-111111111111", "A"))
        code, out = self.run_script("--check")
        self.assertEqual(code, 1)
        self.assertIn("FAULT", out)
        self.assertEqual(self.run_script()[0], 0)
        self.add("a", studio("11111111-1111-4111-8111-111111111111", "A"), SOURCE + "// changed\n")
        self.assertEqual(self.run_script("--check")[0], 1)
        self.assertEqual(self.run_script()[0], 0)
        self.assertEqual(self.run_script("--check")[0], 0)

    def test_refuses_bad_ids_duplicates_and_crlf_sources(self):
        cases = [
            ("upper-case id", [("a", studio("AAAAAAAA-1111-4111-8111-111111111111", "A"), SOURCE)]),
            ("version 1 id", [("a", studio("11111111-1111-1111-8111-111111111111", "A"), SOURCE)]),
            ("no id", [("a", {"name": "A"}, SOURCE)]),
            ("duplicate", [("a", studio("11111111-1111-4111-8111-111111111111", "A"), SOURCE),
                           ("b", studio("11111111-1111-4111-8111-111111111111", "B"), SOURCE)]),
            ("crlf", [("a", studio("11111111-1111-4111-8111-111111111111", "A"), SOURCE.replace("\n", "\r\n"))]),
            ("empty source", [("a", studio("11111111-1111-4111-8111-111111111111", "A"), "  \n")]),
        ]
        for name, visuals in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                for folder, meta, source in visuals:
                    self.add(folder, meta, source)
                code, out = self.run_script()
                self.assertEqual(code, 1)
                self.assertIn("FAULT", out)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    unittest.main()
