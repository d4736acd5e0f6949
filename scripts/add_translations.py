#!/usr/bin/env python3
"""Adds or replaces entries in the translation tables and keeps each table sorted.

Input: a JSON file {"German text": {"en": "...", "fr": "...", ...}, ...}.
With --drop, the listed German keys are removed from every table instead.
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write_table(path, table):
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(dict(sorted(table.items())), ensure_ascii=False, indent=2))
        f.write("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("entries")
    parser.add_argument("--resources", default=os.path.join(HERE, "..", "resources"))
    parser.add_argument("--drop", action="store_true")
    args = parser.parse_args()

    with open(args.entries, encoding="utf-8") as f:
        entries = json.load(f)

    changed = {}
    for german, values in entries.items():
        codes = values.keys() if isinstance(values, dict) else []
        if args.drop:
            codes = [n[:-5] for n in os.listdir(args.resources) if n.endswith(".json") and n != "bundled_visuals.json"]
        for code in codes:
            path = os.path.join(args.resources, code + ".json")
            if path not in changed:
                if not os.path.isfile(path):
                    print(f"no table {code}.json", file=sys.stderr)
                    return 1
                with open(path, encoding="utf-8") as t:
                    changed[path] = json.load(t)
            if args.drop:
                changed[path].pop(german, None)
            else:
                changed[path][german] = values[code]
    for path, table in changed.items():
        write_table(path, table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
