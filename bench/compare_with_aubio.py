#!/usr/bin/env python3
"""Analyses a folder of audio files with our full analysis and with aubio's tempo tool, side by
side, and prints per file both tempos and both times, then totals.

    python3 bench/compare_with_aubio.py FOLDER [FOLDER ...] [--tool build/bench/bench/kelvo_analyse_files]

Needs aubio-tools (Debian) and the kelvo_analyse_files tool of the benchmark build:
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=ON
    cmake --build build/bench --target kelvo_analyse_files
    build/bench/bench/kelvo_analyse_files --write-synthetic /tmp/synthetic   # the tracker's synthetic set

A file whose name holds "@<bpm>" (the synthetic set) has a known tempo; for those the script also
counts who is right. Tempos count as equal within 2 %; "right" allows no octave error. Both tools
run one file at a time on one core (taskset when present).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

AUDIO = (".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3")
AGREE = 0.02


def near(a, b):
    return a > 0 and b > 0 and abs(a - b) / b <= AGREE


def one_core(cmd):
    taskset = shutil.which("taskset")
    return [taskset, "-c", "0"] + cmd if taskset else cmd


def ours(tool, path):
    out = subprocess.run(one_core([tool, path]), capture_output=True, text=True, check=True).stdout
    fields = out.rstrip("\n").split("\t")
    return float(fields[1]), float(fields[4]), float(fields[5]), fields[3]


def aubio(path):
    start = time.perf_counter()
    res = subprocess.run(one_core(["aubio", "tempo", "-i", path]), capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    m = re.search(r"([0-9.]+)\s*bpm", res.stdout)
    return (float(m.group(1)) if m else 0.0), elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folders", nargs="+")
    ap.add_argument("--tool", default=os.path.join("build", "bench", "bench", "kelvo_analyse_files"))
    args = ap.parse_args()
    if not shutil.which("aubio"):
        sys.exit("aubio not found: apt-get install aubio-tools")

    files = sorted(os.path.join(root, f) for folder in args.folders for root, _, names in os.walk(folder)
                   for f in names if f.lower().endswith(AUDIO))
    print(f"{'file':40} {'truth':>7} {'ours':>8} {'aubio':>8} {'ours s':>8} {'aubio s':>8} {'audio s':>8}  key")
    tot = dict(ours=0.0, aubio=0.0, audio=0.0, agree=0, n=0, known=0, ours_right=0, aubio_right=0,
               only_ours=0, only_aubio=0)
    for path in files:
        bpm, secs, audio_secs, key = ours(args.tool, path)
        abpm, asecs = aubio(path)
        m = re.search(r"@([0-9.]+)", os.path.basename(path))
        truth = float(m.group(1)) if m else 0.0
        tot["ours"] += secs
        tot["aubio"] += asecs
        tot["audio"] += audio_secs
        tot["n"] += 1
        tot["agree"] += near(bpm, abpm)
        if truth:
            o, a = near(bpm, truth), near(abpm, truth)
            tot["known"] += 1
            tot["ours_right"] += o
            tot["aubio_right"] += a
            tot["only_ours"] += o and not a
            tot["only_aubio"] += a and not o
        name = os.path.basename(path)[:40]
        print(f"{name:40} {truth or float('nan'):7.2f} {bpm:8.2f} {abpm:8.2f} {secs:8.3f} {asecs:8.3f} "
              f"{audio_secs:8.1f}  {key}")

    n = max(tot["n"], 1)
    print()
    print(f"files: {tot['n']}, tempos agree within {AGREE:.0%}: {tot['agree']} of {tot['n']}")
    if tot["known"]:
        print(f"known tempo: {tot['known']} files; ours right {tot['ours_right']}, aubio right {tot['aubio_right']}, "
              f"only ours right {tot['only_ours']}, only aubio right {tot['only_aubio']}")
    print(f"time: ours {tot['ours']:.2f} s, aubio {tot['aubio']:.2f} s (process start included), "
          f"audio {tot['audio']:.1f} s")
    if tot["ours"] > 0 and tot["aubio"] > 0:
        print(f"ours {tot['audio'] / tot['ours']:.0f}x real time (full analysis), aubio "
              f"{tot['audio'] / tot['aubio']:.0f}x real time (tempo only); aubio takes "
              f"{tot['aubio'] / tot['ours']:.2f}x our time")


if __name__ == "__main__":
    main()
