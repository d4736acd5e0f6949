#!/usr/bin/env python3
"""Lists every German text that the code passes to the translator.

Usage: list_tr_texts.py [--missing TABLE.json] [ROOT...]

Finds string literals given to tr(...), translate(...) and translateOr(...), also when wrapped
in utf8(...) or juce::String::fromUTF8(...); the two phrases given to trCount(...), countPhrase(...)
and countText(...) after the count, each plural also with the "|viele" key of the form for many
(and the "|mehrere" key of the plural where both phrases are the same);
and the German column of tables that carry the
marker comment "list_tr_texts: table" (rows { "German", ... } up to the closing "};"). Texts
that reach the translator from pieces the scan cannot follow (helpers that take a caption,
tables of names, texts built at run time) are listed in runtime_tr_texts.json beside this
script: the English run-time test of the main window records them when they miss a table.
Prints one text per line, sorted; with --missing prints only the texts that the JSON table
lacks and exits with 1 when there are any.
"""

import json
import os
import re
import sys

# The literal may be wrapped in the UTF-8 helpers: tr (utf8 ("...")), tr (juce::String::fromUTF8 ("...")).
# Also with the literals in a pair of parentheses of their own: tr (("Zeile " "eins")).
CALL = re.compile(r'\b(?:tr|translate|translateOr)\s*\(\s*(?:\(\s*)?(?:(?:juce::)?(?:String::fromUTF8|utf8)\s*\(\s*)?'
                  r'((?:"(?:[^"\\]|\\.)*"\s*)+)')
# trCount (n, "%1 Track", "%1 Tracks"): the singular, the plural and the plural's form for many.
_PHRASE = r'(?:(?:juce::)?(?:String::fromUTF8|utf8)\s*\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+)\)?'
COUNT_CALL = re.compile(r'\b(?:trCount|countPhrase|countText)\s*\([^,;"]*,\s*' + _PHRASE + r'\s*,\s*' + _PHRASE)
MANY_FORM_SUFFIX = "|viele"
# Where German has one text for both, the plural has a key of its own.
PLURAL_FORM_SUFFIX = "|mehrere"
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
ROW = re.compile(r'\{\s*"((?:[^"\\]|\\.)*)"\s*,')
# Parameter labels of the factory visuals ("LABEL": "Segmente") are shown through the translator.
LABEL = re.compile(r'"LABEL"\s*:\s*"((?:[^"\\]|\\.)*)"')
FACTORY_VISUALS = [os.path.join("vfx", "engine", "repository", "FactoryVisuals.cpp"),
                   os.path.join("resources", "visuals")]
SKIP_DIRS = {"build", ".git", "resources"}
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def unescape(text):
    # "\xc2\xb7" spells the UTF-8 bytes of one character, so escapes are decoded as bytes.
    out = bytearray()
    for match in re.finditer(r"\\x([0-9a-fA-F]{1,2})|\\(.)|([^\\]+)", text, re.S):
        if match.group(1):
            out.append(int(match.group(1), 16))
        elif match.group(2):
            out += ESCAPES.get(match.group(2), match.group(2)).encode("utf-8")
        else:
            out += match.group(3).encode("utf-8")
    return out.decode("utf-8", errors="replace")


def texts_in(source):
    found = set()
    for match in CALL.finditer(source):
        found.add(unescape("".join(LITERAL.findall(match.group(1)))))
    for match in COUNT_CALL.finditer(source):
        one, more = (unescape("".join(LITERAL.findall(match.group(g)))) for g in (1, 2))
        found |= {one, more, more + MANY_FORM_SUFFIX}
        if one == more:
            found.add(more + PLURAL_FORM_SUFFIX)
    for marker in re.finditer(r"list_tr_texts: table", source):
        end = source.find("};", marker.end())
        for row in ROW.finditer(source, marker.end(), end if end >= 0 else len(source)):
            found.add(unescape(row.group(1)))
    return found


RUNTIME_TEXTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runtime_tr_texts.json")


def collect(roots=None):
    """Every listed text below the roots (default: the repository, with the run-time texts),
    without the empty text."""
    texts = set()
    default_roots = not roots
    if not roots:
        roots = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")]
        if os.path.isfile(RUNTIME_TEXTS):
            with open(RUNTIME_TEXTS, encoding="utf-8") as f:
                texts |= set(json.load(f))
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
            for name in files:
                if name.endswith((".cpp", ".h")) and "tests" not in folder.split(os.sep):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        texts |= texts_in(f.read())
    if default_roots:
        texts |= factory_labels(roots[0])
    texts.discard("")
    return texts


def factory_labels(root):
    """The parameter labels of the factory visuals: the built-in ones and the bundled folders."""
    labels = set()
    paths = []
    for entry in FACTORY_VISUALS:
        path = os.path.join(root, entry)
        if os.path.isdir(path):
            for folder, _, files in os.walk(path):
                paths += [os.path.join(folder, n) for n in files if n.endswith(".fs")]
        elif os.path.isfile(path):
            paths.append(path)
    for path in paths:
        with open(path, encoding="utf-8") as f:
            labels |= {unescape(m) for m in LABEL.findall(f.read())}
    return labels


def main():
    args = sys.argv[1:]
    table = None
    if len(args) >= 2 and args[0] == "--missing":
        with open(args[1], encoding="utf-8") as f:
            table = json.load(f)
        args = args[2:]
    texts = collect(args)
    if table is not None:
        texts = {t for t in texts if t not in table}
    for text in sorted(texts):
        print(text.replace("\n", "\\n"))
    return 1 if table is not None and texts else 0


if __name__ == "__main__":
    sys.exit(main())
