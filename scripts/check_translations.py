#!/usr/bin/env python3
"""Checks the translation tables against the texts the code passes to the translator.

Usage: check_translations.py [--resources DIR] [--texts LIST.json] [--allow ALLOW.json]

Every table DIR/<code>.json of a known language code must be UTF-8 JSON, one object of strings
without duplicate keys. A main table (code without "-") holds every listed text and no other key;
a regional table (es-AR ...) holds only keys of its general table, each with a different value.
Placeholders (%d, %s, %1 ...), leading and trailing blanks and line breaks must match the German
text. A value equal to its German text, or outside en equal to its English value, fails unless
the language's allow-list or the common list of terms DJs keep names the German text; texts without letters are exempt. Lettered values
of el, bg, ja, ko, hi, ru, uk, th, zh and zh-TW must use their script; zh-TW is a table of its own. The texts come from list_tr_texts.py unless
--texts names a JSON list. Prints one line per fault and the counts per table; exits with 1 on
any fault.

With ALL_TABLES_REQUIRED (or --all-tables required) every one of the 36 tables must exist.
--embedded names the generated KelvoResourceData.cpp: its resource list and file name list must
be RESOURCE_FILES in names and order (tables not written yet left out while not every table is
required), followed only by PLATFORM_FILES; each block holds its file's bytes and one zero byte.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import embed_resources  # noqa: E402
import list_tr_texts  # noqa: E402

# Every table is written: a missing one is a fault.
ALL_TABLES_REQUIRED = True

CODES = [
    "en", "es", "es-AR", "es-CL", "es-CO", "es-EC", "es-MX", "fr", "it", "pt", "pt-BR", "nl", "pl",
    "cs", "sk", "ro", "sv", "da", "no", "fi", "tr", "uk", "bg", "el", "hu", "ja", "ko", "zh",
    "zh-TW", "ru", "hi", "th", "vi", "id", "ms", "fil",
]
# The files compiled into the program, in the order of its resource list.
RESOURCE_FILES = [code + ".json" for code in CODES] + [
    "bundled_visuals.json", "kelvo_2026_ii.kelvotheme", "logo_quarneth.png", "lcd_display.png",
    "powered_by_klipy_white.png", "kelvo-vu-meter-base-v2.png", "kelvo-vu-needle.png",
]
# Linux additions after the list: the desktop icon the installer writes.
PLATFORM_FILES = ["kelvo-pro.png"]
# Character ranges a lettered value of these languages must draw from.
SCRIPTS = {
    "el": [(0x0370, 0x03FF), (0x1F00, 0x1FFF)],
    "bg": [(0x0400, 0x04FF)],
    "ja": [(0x3040, 0x30FF), (0x4E00, 0x9FFF), (0x3400, 0x4DBF)],
    "ko": [(0xAC00, 0xD7AF), (0x1100, 0x11FF), (0x3130, 0x318F)],
    "hi": [(0x0900, 0x097F)],
    "ru": [(0x0400, 0x04FF)],
    "uk": [(0x0400, 0x04FF)],
    "th": [(0x0E00, 0x0E7F)],
    "zh": [(0x4E00, 0x9FFF), (0x3400, 0x4DBF), (0x3000, 0x303F)],
    "zh-TW": [(0x4E00, 0x9FFF), (0x3400, 0x4DBF), (0x3000, 0x303F)],
}
# Regional tables hold only what differs from their general table; zh-TW is a table of its own.
REGIONAL = {"es-AR": "es", "es-CL": "es", "es-CO": "es", "es-EC": "es", "es-MX": "es", "pt-BR": "pt"}
PLACEHOLDER = re.compile(r"%(?:[-+ #0]*\d*(?:\.\d+)?[diouxXfFeEgGcs]|\d+|%)")


def placeholders(text):
    return sorted(PLACEHOLDER.findall(text))


def edges(text):
    stripped = text.strip()
    if not stripped:
        return (text, "")
    start = text.find(stripped)
    return (text[:start], text[start + len(stripped):])


def has_letters(text):
    return any(ch.isalpha() for ch in text)


def uses_script(text, ranges):
    return any(lo <= ord(ch) <= hi for ch in text for lo, hi in ranges)


def load_table(path, faults):
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            raw = f.read().decode("utf-8")
    except UnicodeDecodeError as error:
        faults.append(f"{name}: not UTF-8 ({error})")
        return None

    def no_duplicates(pairs):
        seen = {}
        for key, value in pairs:
            if key in seen:
                faults.append(f"{name}: duplicate key {key!r}")
            seen[key] = value
        return seen

    try:
        table = json.loads(raw, object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as error:
        faults.append(f"{name}: not valid JSON ({error})")
        return None
    if not isinstance(table, dict):
        faults.append(f"{name}: top level is not an object")
        return None
    for key, value in table.items():
        if not isinstance(value, str):
            faults.append(f"{name}: value of {key!r} is not a string")
    return {k: v for k, v in table.items() if isinstance(v, str)}


def is_text_block(key):
    """Keys like "__EULA_TEXT__" name a whole text of the language, with lines of its own."""
    return re.fullmatch(r"__[A-Z][A-Z_]*__", key) is not None


def check_value(name, code, german, value, english, allowed, faults):
    if placeholders(german) != placeholders(value):
        faults.append(f"{name}: placeholders differ for {german!r}: {value!r}")
    if edges(german) != edges(value):
        faults.append(f"{name}: leading or trailing blanks differ for {german!r}: {value!r}")
    if german.rstrip().endswith(":") and not value.rstrip().endswith((":", "：")):
        faults.append(f"{name}: trailing colon lost for {german!r}: {value!r}")
    if german.count("\n") != value.count("\n") and not is_text_block(german):
        faults.append(f"{name}: line breaks differ for {german!r}: {value!r}")
    if has_letters(value) and german not in allowed:
        if value == german:
            faults.append(f"{name}: German copy for {german!r}")
        elif code != "en" and english is not None and value == english:
            faults.append(f"{name}: English copy for {german!r}")
        elif code in SCRIPTS and not uses_script(value, SCRIPTS[code]):
            faults.append(f"{name}: not in the {code} script for {german!r}: {value!r}")


def check(resources, texts, allow, require_all=False):
    faults = []
    counts = []
    tables = {}
    for code in CODES:
        path = os.path.join(resources, code + ".json")
        if require_all and not os.path.isfile(path):
            faults.append(f"{code}.json: missing table")
        if os.path.isfile(path):
            table = load_table(path, faults)
            if table is not None:
                tables[code] = table
    english = tables.get("en", {})

    for code, table in tables.items():
        name = code + ".json"
        allowed = set(allow.get("common", [])) | set(allow.get(code, []))
        general = REGIONAL.get(code)
        if general is None:
            for text in sorted(texts - table.keys()):
                faults.append(f"{name}: missing {text!r}")
            for key in sorted(table.keys() - texts):
                faults.append(f"{name}: stale key {key!r}")
        else:
            base = tables.get(general)
            if base is None:
                faults.append(f"{name}: general table {general}.json is missing")
                base = {}
            for key in sorted(table):
                if key not in base:
                    faults.append(f"{name}: key {key!r} is not in {general}.json")
                elif table[key] == base[key]:
                    faults.append(f"{name}: same value as {general}.json for {key!r}")
        kept = 0
        for german, value in table.items():
            check_value(name, general or code, german, value, english.get(german) if code != "en" else None,
                        allowed, faults)
            if has_letters(value) and (value == german or (code != "en" and value == english.get(german))):
                kept += 1
        counts.append(f"{name}: {len(table)} entries, {kept} kept as German or English")
    return faults, counts


def read_generated_list(source, array):
    match = re.search(r"\b" + array + r"\[\] = \{(.*?)\};", source, re.S)
    return None if match is None else re.findall(r'"([^"]*)"', match.group(1))


def check_embedded(generated, resources, require_all):
    """Compares the generated resource data with the resource list; returns the faults."""
    faults = []
    try:
        with open(generated, encoding="utf-8") as f:
            source = f.read()
    except OSError as error:
        return [f"embedded list: cannot read {generated} ({error})"]
    names = read_generated_list(source, "namedResourceList")
    files = read_generated_list(source, "originalFilenames")
    if names is None or files is None:
        return [f"embedded list: {os.path.basename(generated)} has no resource list"]

    tables = {code + ".json" for code in CODES}
    expected = [f for f in RESOURCE_FILES
                if require_all or f not in tables or os.path.isfile(os.path.join(resources, f))]
    expected += PLATFORM_FILES
    if files != expected:
        for index in range(max(len(files), len(expected))):
            have = files[index] if index < len(files) else "nothing"
            want = expected[index] if index < len(expected) else "nothing"
            if have != want:
                faults.append(f"embedded list: file {index + 1} is {have}, expected {want}")
                break
        if len(files) != len(expected):
            faults.append(f"embedded list: {len(files)} files, expected {len(expected)}")
    for index, (name, file_name) in enumerate(zip(names, files)):
        if name != embed_resources.resource_name(file_name):
            faults.append(f"embedded list: resource {index + 1} is named {name}, expected "
                          f"{embed_resources.resource_name(file_name)} for {file_name}")
    if len(names) != len(files):
        faults.append(f"embedded list: {len(names)} names but {len(files)} file names")

    entries = {name: (int(block), int(size)) for name, block, size in re.findall(
        r'\{ \d+u, "([^"]+)", reinterpret_cast<const char\*> \(block(\d+)\), (\d+) \}', source)}
    for name, file_name in zip(names, files):
        if name not in entries:
            faults.append(f"embedded list: {name} has no lookup entry")
            continue
        block, size = entries[name]
        path = os.path.join(resources, file_name)
        if os.path.isfile(path) and os.path.getsize(path) != size:
            faults.append(f"embedded list: {name} has {size} bytes, {file_name} has {os.path.getsize(path)}")
        start = source.find(f"block{block}[] = {{")
        end = source.find("};", start)
        if start < 0 or end < 0:
            faults.append(f"embedded list: {name} has no data block")
            continue
        body = source[start + len(f"block{block}[] = {{"):end]
        values = body.count(",") + 1
        if values != size + 1 or body.rsplit(",", 1)[-1].strip() != "0":
            faults.append(f"embedded list: {name} is not followed by its zero byte")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resources", default=os.path.join(HERE, "..", "resources"))
    parser.add_argument("--texts")
    parser.add_argument("--allow", default=os.path.join(HERE, "translation_allow.json"))
    parser.add_argument("--embedded")
    parser.add_argument("--all-tables", choices=["required", "optional"],
                        default="required" if ALL_TABLES_REQUIRED else "optional")
    args = parser.parse_args()
    require_all = args.all_tables == "required"

    if args.texts:
        with open(args.texts, encoding="utf-8") as f:
            texts = set(json.load(f))
    else:
        texts = list_tr_texts.collect()
    allow = {}
    if os.path.isfile(args.allow):
        with open(args.allow, encoding="utf-8") as f:
            allow = json.load(f)

    faults, counts = check(args.resources, texts, allow, require_all)
    if args.embedded:
        faults += check_embedded(args.embedded, args.resources, require_all)
    print(f"{len(texts)} listed texts")
    for line in counts:
        print(line)
    for line in faults:
        print("FAULT " + line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
