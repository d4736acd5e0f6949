#!/usr/bin/env bash
# Writes a small seed corpus for kelvo_tag_blocks_fuzz: very short files of each container with
# tags in the shapes the editor takes apart (ID3v2.2/2.3/2.4 with ID3v1, FLAC comments, WAV INFO,
# AIFF ID3, WMA content description).
# Usage: library/fuzz/make-tag-block-seeds.sh <folder>
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
ff() { ffmpeg -v error -nostdin -y "$@"; }
tone=(-f lavfi -i sine=frequency=440:duration=0.02:sample_rate=8000)
tags=(-metadata title=Title -metadata artist=Artist -metadata comment=Comment -metadata date=2010-04-03)
ff "${tone[@]}" -c:a libmp3lame -id3v2_version 3 -write_id3v1 1 "${tags[@]}" "$out/v23-v1.mp3"
ff "${tone[@]}" -c:a libmp3lame -id3v2_version 4 "${tags[@]}" -metadata TKEY=Am "$out/v24.mp3"
ff "${tone[@]}" -c:a flac "${tags[@]}" "$out/comments.flac"
ff "${tone[@]}" -c:a pcm_u8 "${tags[@]}" "$out/info.wav"
ff "${tone[@]}" -c:a pcm_s16be -write_id3v2 1 "${tags[@]}" "$out/id3.aiff"
ff "${tone[@]}" -c:a wmav2 -metadata title=Title "$out/description.wma"
# An ID3v2.2 tag with a title and a comment before one MPEG frame header.
printf 'ID3\x02\x00\x00\x00\x00\x00\x1bTT2\x00\x00\x06\x00Title COM\x00\x00\x09\x00eng\x00Note\xff\xfb\x90\x00' \
  > "$out/v22.mp3"
