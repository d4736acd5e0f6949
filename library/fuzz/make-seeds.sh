#!/usr/bin/env bash
# Writes a small seed corpus for kelvo_cover_parsers_fuzz: tiny pictures and short audio files
# with the picture embedded as ID3 APIC, FLAC PICTURE and MP4 covr.
# Usage: library/fuzz/make-seeds.sh <folder>
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -nostdin -y "$@"; }

ff -f lavfi -i color=c=orange:s=8x6 -frames:v 1 "$tmp/cover.png"
ff -f lavfi -i color=c=blue:s=8x6 -frames:v 1 "$tmp/cover.jpg"
ff -f lavfi -i color=c=green:s=8x6 -frames:v 1 "$tmp/cover.gif"
cp "$tmp/cover.png" "$tmp/cover.jpg" "$tmp/cover.gif" "$out/"

tone=(-f lavfi -i sine=frequency=440:duration=0.05)
for pic in png jpg; do
  codec=png
  [ "$pic" = jpg ] && codec=mjpeg
  embed=(-i "$tmp/cover.$pic" -map 0 -map 1 -c:v "$codec" -disposition:v attached_pic)
  ff "${tone[@]}" "${embed[@]}" -c:a libmp3lame -id3v2_version 3 "$out/v3-$pic.mp3"
  ff "${tone[@]}" "${embed[@]}" -c:a libmp3lame -id3v2_version 4 "$out/v4-$pic.mp3"
  ff "${tone[@]}" "${embed[@]}" "$out/cover-$pic.flac"
  ff "${tone[@]}" "${embed[@]}" -c:a aac "$out/cover-$pic.m4a"
done
ls -l "$out"
