#!/usr/bin/env python3
"""Compares the result dumps of two builds (kelvo_analyse_files --dump A ..., --dump B ...).

    python3 bench/compare_dumps.py A B [--tolerance 1e-6]

Numbers are equal when their relative difference is within the tolerance; byte values of the
waveform may differ by one step (rounding of a float sum). Prints every difference beyond that
and the largest relative difference seen; exits 1 when anything differs.
"""

import argparse
import os
import sys


def read(path):
    fields = {}
    with open(path) as f:
        for line in f:
            name, _, rest = line.rstrip("\n").partition(" ")
            fields[name] = rest
    return fields


def numbers(text):
    try:
        return [float(x) for x in text.split()]
    except ValueError:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--tolerance", type=float, default=1e-6)
    args = ap.parse_args()

    bad = 0
    worst = 0.0
    byte_steps = 0
    names = sorted(set(os.listdir(args.before)) | set(os.listdir(args.after)))
    for name in names:
        a_path, b_path = os.path.join(args.before, name), os.path.join(args.after, name)
        if not (os.path.exists(a_path) and os.path.exists(b_path)):
            print(f"{name}: only in one folder")
            bad += 1
            continue
        a, b = read(a_path), read(b_path)
        for field in sorted(set(a) | set(b)):
            x, y = a.get(field), b.get(field)
            if x == y:
                continue
            xs, ys = numbers(x or ""), numbers(y or "")
            if xs is None or ys is None or len(xs) != len(ys):
                print(f"{name}: {field} differs: {x[:80] if x else x} / {y[:80] if y else y}")
                bad += 1
                continue
            is_bytes = field.startswith(("overview", "detail")) and field not in (
                "overviewRate", "overviewOffset", "detailRate")
            for i, (p, q) in enumerate(zip(xs, ys)):
                if p == q:
                    continue
                if is_bytes and i > 0 and abs(p - q) <= 1:
                    byte_steps += 1
                    continue
                rel = abs(p - q) / max(abs(p), abs(q), 1e-12)
                worst = max(worst, rel)
                if rel > args.tolerance:
                    print(f"{name}: {field}[{i}] {p!r} / {q!r}")
                    bad += 1
    print(f"{len(names)} files, {bad} differences beyond tolerance, largest relative difference "
          f"{worst:.3g}, waveform bytes one step apart: {byte_steps}")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
