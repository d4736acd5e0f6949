#!/usr/bin/env python3
"""Joins the factory visuals under resources/visuals/ into resources/bundled_visuals.json.

Each sub-folder holds one visual: visual.fs (the shader source) and studio.json (its metadata).
The joined file is a JSON array with one object per folder, in folder-name order:
{"folder": <folder name>, "studio": <studio.json as one line>, "fs": <source>}.

Usage: join_visuals.py [--check] [--visuals DIR] [--output FILE]
With --check nothing is written; the exit code is 1 when the joined file differs from what the
folders give (run the script without --check to bring it up to date).
"""
import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def read_text(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def joined(visuals_dir):
    elements, ids = [], set()
    for folder in sorted(os.listdir(visuals_dir)):
        path = os.path.join(visuals_dir, folder)
        if not os.path.isdir(path):
            continue
        studio = json.loads(read_text(os.path.join(path, "studio.json")))
        source = read_text(os.path.join(path, "visual.fs"))
        if not isinstance(studio, dict) or not UUID4.match(studio.get("id", "")):
            raise ValueError(f"{folder}: studio.json needs an id that is a lower-case version-4 UUID")
        if studio["id"] in ids:
            raise ValueError(f"{folder}: id {studio['id']} is taken")
        if not source.strip() or "\r" in source:
            raise ValueError(f"{folder}: visual.fs must be non-empty text with LF line ends")
        ids.add(studio["id"])
        elements.append({
            "folder": folder,
            "studio": json.dumps(studio, ensure_ascii=False, separators=(", ", ": ")),
            "fs": source,
        })
    return json.dumps(elements, ensure_ascii=False, indent=1) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--visuals", default=os.path.join(HERE, "..", "resources", "visuals"))
    parser.add_argument("--output", default=os.path.join(HERE, "..", "resources", "bundled_visuals.json"))
    args = parser.parse_args()

    try:
        text = joined(args.visuals)
    except (OSError, ValueError) as error:
        print(f"FAULT {error}")
        return 1
    if args.check:
        current = read_text(args.output) if os.path.isfile(args.output) else None
        if current != text:
            print(f"FAULT {args.output} differs from {args.visuals}: run scripts/join_visuals.py")
            return 1
        print(f"{args.output}: {len(json.loads(text))} visuals, up to date")
        return 0
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
