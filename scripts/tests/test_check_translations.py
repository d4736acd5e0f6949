#!/usr/bin/env python3
"""Runs check_translations.py on small fixtures: a good set passes, each fault fails with its line."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_translations.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import list_tr_texts  # noqa: E402
import check_translations  # noqa: E402
import embed_resources  # noqa: E402

TEXTS = ["Datei:", "Ordner: ", "%d Titel", "Zeile 1\nZeile 2", "Speichern", "BPM"]
EN = {"Datei:": "File:", "Ordner: ": "Folder: ", "%d Titel": "%d tracks", "Zeile 1\nZeile 2": "Line 1\nLine 2",
      "Speichern": "Save", "BPM": "BPM"}
ES = {"Datei:": "Archivo:", "Ordner: ": "Carpeta: ", "%d Titel": "%d pistas", "Zeile 1\nZeile 2": "Línea 1\nLínea 2",
      "Speichern": "Guardar", "BPM": "BPM"}
ALLOW = {"en": ["BPM"], "es": ["BPM"]}


def run(tables, raw=None, texts_list=None, extra_args=(), files=None, generated=None):
    with tempfile.TemporaryDirectory() as folder:
        for code, table in tables.items():
            with open(os.path.join(folder, code + ".json"), "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
        for code, text in (raw or {}).items():
            with open(os.path.join(folder, code + ".json"), "w", encoding="utf-8") as f:
                f.write(text)
        for name, data in (files or {}).items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        # The fixtures choose the table rule themselves, whatever the script's default.
        args = list(extra_args) or ["--all-tables", "optional"]
        if generated is not None:
            path = os.path.join(folder, "KelvoResourceData.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(generated(folder))
            args += ["--embedded", path]
        texts = os.path.join(folder, "texts.list")
        allow = os.path.join(folder, "allow.list")
        with open(texts, "w", encoding="utf-8") as f:
            json.dump(texts_list or TEXTS, f)
        with open(allow, "w", encoding="utf-8") as f:
            json.dump(ALLOW, f)
        done = subprocess.run([sys.executable, SCRIPT, "--resources", folder, "--texts", texts,
                               "--allow", allow] + args, capture_output=True, text=True)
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
            ('tr (("Pr\\xc3\\xbc" "fbericht"))', {"Pr\u00fcfbericht"}),
            ('tr (utf8 (name))', set()),
            ('utf8 ("kein Aufruf")', set()),
            # Count phrases: the singular, the plural and the plural's form for many.
            ('trCount (n, "%1 Track", "%1 Tracks")', {"%1 Track", "%1 Tracks", "%1 Tracks|viele"}),
            ('trCount ((int) v.size(), "%1 Datei ist " "weg", "%1 Dateien sind "\n "weg")',
             {"%1 Datei ist weg", "%1 Dateien sind weg", "%1 Dateien sind weg|viele"}),
            ('Localisation::instance().countPhrase (c, juce::String::fromUTF8 ("%1 Ger\\xc3\\xa4t"), "%1 Ger\\xc3\\xa4te")',
             {"%1 Ger\u00e4t", "%1 Ger\u00e4te", "%1 Ger\u00e4te|viele"}),
            # One German text for both forms: the plural has a key of its own.
            ('trCount (k, "%1 Fehler", "%1 Fehler")', {"%1 Fehler", "%1 Fehler|mehrere", "%1 Fehler|viele"}),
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

    def test_the_factory_visuals_parameter_labels_are_listed(self):
        with tempfile.TemporaryDirectory() as root:
            built_in = os.path.join(root, "vfx", "engine", "repository")
            bundled = os.path.join(root, "resources", "visuals", "Kaleido")
            os.makedirs(built_in)
            os.makedirs(bundled)
            with open(os.path.join(built_in, "FactoryVisuals.cpp"), "w", encoding="utf-8") as f:
                f.write('R"({ "NAME": "hue", "LABEL": "Farbdrehung", "TYPE": "float" })"')
            with open(os.path.join(bundled, "visual.fs"), "w", encoding="utf-8") as f:
                f.write('/*{ "INPUTS": [ { "NAME": "s", "LABEL": "Segmente" }, { "NAME": "n" } ] }*/')
            self.assertEqual(list_tr_texts.factory_labels(root), {"Farbdrehung", "Segmente"})
        # The repository's own: so a factory label without its translations fails the check.
        self.assertTrue({"Farbdrehung", "Segmente"} <= list_tr_texts.collect())
CODES = check_translations.CODES
REGIONAL = check_translations.REGIONAL
NON_TABLES = [f for f in check_translations.RESOURCE_FILES if not f.endswith(".json") or f == "bundled_visuals.json"]
# A text without letters passes every value check, so any code can hold it.
NUMBERS = ["12 / 34"]


def all_tables(leave_out=()):
    return {code: ({} if code in REGIONAL else {"12 / 34": "12 / 34"}) for code in CODES if code not in leave_out}


def other_files():
    return {name: name.encode("utf-8") * 3 for name in NON_TABLES + check_translations.PLATFORM_FILES + ["notes.txt"]}


def generated_source(file_names, drop_zero=(), wrong_size=(), names=None):
    """Runs the real generator over the folder's files, then puts the chosen faults in."""
    def write(folder):
        out = os.path.join(folder, "generated")
        paths = []
        for file_name in file_names:
            path = os.path.join(folder, file_name)
            if not os.path.isfile(path):  # a table the fixture leaves out
                path = os.path.join(folder, "absent", file_name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("{}")
            paths.append(path)
        subprocess.run([sys.executable, os.path.join(os.path.dirname(SCRIPT), "embed_resources.py"), out] + paths,
                       check=True)
        with open(os.path.join(out, "KelvoResourceData.cpp"), encoding="utf-8") as f:
            source = f.read()
        for file_name in drop_zero:
            index = file_names.index(file_name)
            start = source.index("block%d[] = {" % index)
            end = source.index(" };", start)
            source = source[:start] + source[start:end].rsplit(",", 1)[0] + source[end:]
        for file_name in wrong_size:
            name = embed_resources.resource_name(file_name)
            source = re.sub(r'("%s", reinterpret_cast<const char\*> \(block\d+\), )(\d+)' % name,
                            lambda m: m.group(1) + str(int(m.group(2)) + 1), source)
        if names is not None:
            source = re.sub(r"namedResourceList\[\] = \{.*?\};",
                            "namedResourceList[] = { %s };" % ", ".join('"%s"' % n for n in names), source)
        return source
    return write


FULL_LIST = check_translations.RESOURCE_FILES + check_translations.PLATFORM_FILES


class AllTablesAndEmbeddedList(unittest.TestCase):
    def run_full(self, tables, file_names, require_all=True, **faults):
        extra = ["--all-tables", "required" if require_all else "optional"]
        return run(tables, texts_list=NUMBERS, extra_args=extra, files=other_files(),
                   generated=generated_source(file_names, **faults))

    def test_the_resource_list_is_the_forty_three_files_in_order(self):
        self.assertEqual(len(check_translations.RESOURCE_FILES), 43)
        self.assertEqual(len(CODES), 36)
        names = [embed_resources.resource_name(f) for f in check_translations.RESOURCE_FILES]
        self.assertEqual(names[:3], ["en_json", "es_json", "esAR_json"])
        self.assertEqual(names[10], "ptBR_json")
        self.assertEqual(names[28], "zhTW_json")
        self.assertEqual(names[35:], ["fil_json", "bundled_visuals_json", "kelvo_2026_ii_kelvotheme",
                                      "logo_quarneth_png", "lcd_display_png", "powered_by_klipy_white_png",
                                      "kelvovumeterbasev2_png", "kelvovuneedle_png"])

    def test_every_table_and_the_exact_list_pass(self):
        code, out = self.run_full(all_tables(), FULL_LIST)
        self.assertEqual(code, 0, out)

    def test_each_fault_fails_with_its_line(self):
        swapped = list(FULL_LIST)
        swapped[9], swapped[10] = swapped[10], swapped[9]
        cases = [
            ("missing table", all_tables(leave_out=("th",)), FULL_LIST, {}, "th.json: missing table"),
            ("missing regional table", all_tables(leave_out=("pt-BR",)), FULL_LIST, {},
             "pt-BR.json: missing table"),
            ("order", all_tables(), swapped, {}, "embedded list: file 10 is pt-BR.json, expected pt.json"),
            ("left out", all_tables(), [f for f in FULL_LIST if f != "vi.json"], {},
             "embedded list: 43 files, expected 44"),
            ("stranger", all_tables(), FULL_LIST + ["notes.txt"], {}, "embedded list: 45 files, expected 44"),
            ("icon inside the list", all_tables(), ["kelvo-pro.png"] + check_translations.RESOURCE_FILES, {},
             "embedded list: file 1 is kelvo-pro.png, expected en.json"),
            ("no zero byte", all_tables(), FULL_LIST, {"drop_zero": ("zh-TW.json",)},
             "embedded list: zhTW_json is not followed by its zero byte"),
            ("size", all_tables(), FULL_LIST, {"wrong_size": ("lcd_display.png",)},
             "embedded list: lcd_display_png has"),
            ("name", all_tables(), FULL_LIST,
             {"names": [embed_resources.resource_name(f) for f in FULL_LIST[:-1]] + ["kelvo_pro_png"]},
             "embedded list: resource 44 is named kelvo_pro_png, expected kelvopro_png"),
        ]
        for label, tables, file_names, faults, expected in cases:
            with self.subTest(label):
                code, out = self.run_full(tables, file_names, **faults)
                self.assertEqual(code, 1, out)
                self.assertIn("FAULT " + expected, out)

    def test_without_the_switch_unwritten_tables_are_left_out_of_the_list(self):
        waiting = ("nl", "pt", "pt-BR", "th", "zh-TW")
        written = [f for f in FULL_LIST if f[:-5] not in waiting]
        code, out = self.run_full(all_tables(leave_out=waiting), written, require_all=False)
        self.assertEqual(code, 0, out)
        # A table that is written must be embedded, in its place.
        code, out = self.run_full(all_tables(leave_out=waiting[1:]), written, require_all=False)
        self.assertEqual(code, 1, out)
        self.assertIn("FAULT embedded list: file 10 is pl.json, expected nl.json", out)
        # The switch turns the same state into faults.
        code, out = self.run_full(all_tables(leave_out=waiting), written, require_all=True)
        self.assertEqual(code, 1, out)
        self.assertIn("FAULT nl.json: missing table", out)
        self.assertIn("FAULT embedded list: file 10 is pl.json, expected pt.json", out)


if __name__ == "__main__":
    unittest.main()
