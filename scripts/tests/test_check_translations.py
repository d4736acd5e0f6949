#!/usr/bin/env python3
"""Runs check_translations.py on small fixtures: a good set passes, each fault fails with its line."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_translations.py")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import list_tr_texts  # noqa: E402
TEXTS = ["Datei:", "Ordner: ", "%d Titel", "Zeile 1\nZeile 2", "Speichern", "BPM"]
EN = {"Datei:": "File:", "Ordner: ": "Folder: ", "%d Titel": "%d tracks", "Zeile 1\nZeile 2": "Line 1\nLine 2",
      "Speichern": "Save", "BPM": "BPM"}
ES = {"Datei:": "Archivo:", "Ordner: ": "Carpeta: ", "%d Titel": "%d pistas", "Zeile 1\nZeile 2": "Línea 1\nLínea 2",
      "Speichern": "Guardar", "BPM": "BPM"}
ALLOW = {"en": ["BPM"], "es": ["BPM"]}


def run(tables, raw=None, texts_list=None):
    with tempfile.TemporaryDirectory() as folder:
        for code, table in tables.items():
            with open(os.path.join(folder, code + ".json"), "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
        for code, text in (raw or {}).items():
            with open(os.path.join(folder, code + ".json"), "w", encoding="utf-8") as f:
                f.write(text)
        texts = os.path.join(folder, "texts.list")
        allow = os.path.join(folder, "allow.list")
        with open(texts, "w", encoding="utf-8") as f:
            json.dump(texts_list or TEXTS, f)
        with open(allow, "w", encoding="utf-8") as f:
            json.dump(ALLOW, f)
        done = subprocess.run([sys.executable, SCRIPT, "--resources", folder, "--texts", texts,
                               "--allow", allow], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckTranslations(unittest.TestCase):
    def test_complete_tables_pass_and_are_counted(self):
        code, out = run({"en": EN, "es": ES, "es-AR": {"Speichern": "Guardá"}})
        self.assertEqual(code, 0, out)
        self.assertIn("en.json: 6 entries, 1 kept as German or English", out)
        self.assertIn("es-AR.json: 1 entries", out)

    def test_text_blocks_keep_their_own_lines(self):
        texts = TEXTS + ["__EULA_TEXT__"]
        en = {**EN, "__EULA_TEXT__": "Title\n\n1. Scope\nText"}
        es = {**ES, "__EULA_TEXT__": "Título\n\n1. Ámbito\nTexto"}
        code, out = run({"en": en, "es": es}, texts_list=texts)
        self.assertEqual(code, 0, out)
        # Other texts still keep their line breaks.
        code, out = run({"en": en, "es": {**es, "Zeile 1\nZeile 2": "Línea 1 Línea 2"}}, texts_list=texts)
        self.assertEqual(code, 1)
        self.assertIn("es.json: line breaks differ", out)

    def test_each_fault_fails_with_its_line(self):
        cases = [
            ("missing", {"es": {k: v for k, v in ES.items() if k != "Speichern"}},
             "es.json: missing 'Speichern'"),
            ("stale", {"es": {**ES, "Alt": "Viejo"}}, "es.json: stale key 'Alt'"),
            ("dropped %d", {"es": {**ES, "%d Titel": "pistas"}}, "es.json: placeholders differ for '%d Titel'"),
            ("lost trailing blank", {"es": {**ES, "Ordner: ": "Carpeta:"}},
             "es.json: leading or trailing blanks differ for 'Ordner: '"),
            ("lost colon", {"es": {**ES, "Datei:": "Archivo"}}, "es.json: trailing colon lost for 'Datei:'"),
            ("line break", {"es": {**ES, "Zeile 1\nZeile 2": "Línea 1 Línea 2"}}, "es.json: line breaks differ"),
            ("German copy", {"es": {**ES, "Speichern": "Speichern"}}, "es.json: German copy for 'Speichern'"),
            ("English copy", {"es": {**ES, "Speichern": "Save"}}, "es.json: English copy for 'Speichern'"),
            ("regional copy", {"es-AR": {"Speichern": "Guardar"}},
             "es-AR.json: same value as es.json for 'Speichern'"),
            ("regional stray key", {"es-AR": {"Laden": "Cargá"}}, "es-AR.json: key 'Laden' is not in es.json"),
            ("wrong script", {"el": {**ES, "Speichern": "Apothikefsi"}}, "el.json: not in the el script"),
        ]
        for label, tables, expected in cases:
            with self.subTest(label):
                full = {"en": EN, "es": ES, **tables}
                code, out = run(full)
                self.assertEqual(code, 1, out)
                self.assertIn("FAULT " + expected, out)

    def test_duplicate_keys_and_broken_files_fail(self):
        code, out = run({"en": EN}, raw={"es": '{"Speichern": "Guardar", "Speichern": "Salvar"}'})
        self.assertEqual(code, 1, out)
        self.assertIn("FAULT es.json: duplicate key 'Speichern'", out)
        code, out = run({"en": EN}, raw={"fr": "[1, 2]"})
        self.assertIn("FAULT fr.json: top level is not an object", out)
        code, out = run({"en": EN}, raw={"it": '{"Speichern": 3}'})
        self.assertIn("FAULT it.json: value of 'Speichern' is not a string", out)


class ListTrTexts(unittest.TestCase):
    def test_calls_with_and_without_the_utf8_helpers(self):
        cases = [
            ('tr ("Speichern")', {"Speichern"}),
            ('tr (utf8 ("L\\xc3\\xa4dt"))', {"L\u00e4dt"}),
            ('tr (juce::String::fromUTF8 ("Gr\\xc3\\xb6\\xc3\\x9fe "))', {"Gr\u00f6\u00dfe "}),
            ('tr (String::fromUTF8 ("Ordner: "))', {"Ordner: "}),
            ('translate ("Zeile 1\\n" "Zeile 2")', {"Zeile 1\nZeile 2"}),
            ('tr (utf8 (name))', set()),
            ('utf8 ("kein Aufruf")', set()),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(list_tr_texts.texts_in(source), expected)

    def test_the_run_time_texts_are_listed_with_the_scanned_ones(self):
        with open(list_tr_texts.RUNTIME_TEXTS, encoding="utf-8") as f:
            runtime = json.load(f)
        self.assertEqual(runtime, sorted(set(runtime)), "keep the list sorted and without repeats")
        texts = list_tr_texts.collect()
        self.assertTrue(set(runtime) <= texts)


if __name__ == "__main__":
    unittest.main()
