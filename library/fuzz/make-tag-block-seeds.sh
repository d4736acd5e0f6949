#!/usr/bin/env bash
# Writes a small seed corpus for kelvo_tag_blocks_fuzz: very short files of each container with
# tags in the shapes the editor takes apart (ID3v2.2/2.3/2.4 with ID3v1, FLAC comments, WAV INFO,
# RF64 and BW64 with ds64, AIFF ID3 and text chunks, WMA content description).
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
ff "${tone[@]}" -c:a pcm_u8 -rf64 always "${tags[@]}" "$out/info.rf64.wav"
ff "${tone[@]}" -c:a pcm_u8 -rf64 always "$out/.plain.rf64.wav"
# An ID3v2.2 tag with a title and a comment before one MPEG frame header.
printf 'ID3\x02\x00\x00\x00\x00\x00\x1bTT2\x00\x00\x06\x00Title COM\x00\x00\x09\x00eng\x00Note\xff\xfb\x90\x00' \
  > "$out/v22.mp3"
# MP3 frames without tags behind ID3v1 alone, an APE tag (with and without ID3v1 behind it), an
# AIFF whose odd sound chunk ends the file without its pad byte, and a WAV whose last INFO list
# claims one byte more than the file holds; the last byte of each picks the fuzz target's edit.
ff -f lavfi -i sine=frequency=440:duration=0.02:sample_rate=8000 -c:a libmp3lame -write_id3v2 0 "$out/.plain.mp3"
ff -f lavfi -i sine=frequency=440:duration=0.02:sample_rate=8000 -ac 1 -c:a pcm_s24be -write_id3v2 0 "$out/.plain.aiff"
ff -f lavfi -i sine=frequency=440:duration=0.02:sample_rate=8000 -c:a pcm_u8 "$out/.plain.wav"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
mp3 = open(f"{out}/.plain.mp3", "rb").read()
if mp3.startswith(b"ID3"):
    mp3 = mp3[10 + ((mp3[6] << 21) | (mp3[7] << 14) | (mp3[8] << 7) | mp3[9]):]
field = lambda s, w: s.encode("latin-1")[:w].ljust(w, b"\0")
v1 = b"TAG" + field("V1 Title", 30) + field("V1 Artist", 30) + field("V1 Album", 30) + field("1999", 4) \
    + field("V1 Note", 28) + bytes([0, 7, 17])
item = lambda k, v: struct.pack("<II", len(v), 0) + k + b"\0" + v
items = item(b"Title", b"Ape Title") + item(b"Artist", b"Ape Artist")
ape_part = lambda flags: b"APETAGEX" + struct.pack("<IIII", 2000, len(items) + 32, 2, flags) + bytes(8)
ape = ape_part(0xA0000000) + items + ape_part(0x80000000)
open(f"{out}/v1-only.mp3", "wb").write(mp3 + v1 + b"\x01")
open(f"{out}/ape.mp3", "wb").write(mp3 + ape + b"\x05")
open(f"{out}/ape-v1.mp3", "wb").write(mp3 + ape + v1 + b"\x02")
aiff = open(f"{out}/.plain.aiff", "rb").read()
chunks, pos = [], 12
while pos + 8 <= len(aiff):
    size = struct.unpack(">I", aiff[pos + 4:pos + 8])[0]
    chunks.append((aiff[pos:pos + 4], aiff[pos + 8:pos + 8 + size]))
    pos += 8 + size + (size & 1)
body = b"AIFF"
for cid, data in chunks:
    if cid == b"SSND":
        data += b"\1\2\3"
        body += b"FLLR" + struct.pack(">I", 16) + bytes(16)
    body += cid + struct.pack(">I", len(data)) + data
open(f"{out}/odd-sound-last.aiff", "wb").write(b"FORM" + struct.pack(">I", len(body)) + body)
wav = open(f"{out}/.plain.wav", "rb").read()
wav = wav[:8 + struct.unpack("<I", wav[4:8])[0]]
info = b"INFO" + b"INAM" + struct.pack("<I", 10) + b"Old Title\0" + b"IART" + struct.pack("<I", 11) + b"Old Artist\0\0"
wav += b"LIST" + struct.pack("<I", len(info) + 1) + info
open(f"{out}/info-claims-a-byte-more.wav", "wb").write(wav[:4] + struct.pack("<I", len(wav) - 8) + wav[8:])
# BW64 is RF64 under another name; an RF64 whose ds64 table names a LIST chunk of "see ds64" size;
# an AIFF with the text chunks NAME, AUTH, "(c) " and two ANNO beside an ID3 chunk.
rf64 = open(f"{out}/info.rf64.wav", "rb").read()
open(f"{out}/info.bw64.wav", "wb").write(b"BW64" + rf64[4:])
plain = open(f"{out}/.plain.rf64.wav", "rb").read()
ds64_size = struct.unpack("<I", plain[16:20])[0]
rest = plain[20 + ds64_size:]
listed = b"INFO" + b"INAM" + struct.pack("<I", 6) + b"Title\0"
ds64 = plain[20:20 + 24] + struct.pack("<I", 1) + b"LIST" + struct.pack("<Q", len(listed))
body = b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64 + b"LIST" + struct.pack("<I", 0xFFFFFFFF) + listed + rest
body = body[:4 + 8] + struct.pack("<Q", len(body)) + body[4 + 8 + 8:]
open(f"{out}/table-sized-list.rf64.wav", "wb").write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body + b"\x03")
text = lambda cid, v: cid + struct.pack(">I", len(v)) + v + (b"\0" if len(v) & 1 else b"")
texts = text(b"NAME", b"OddName") + text(b"AUTH", b"Odd Author") + text(b"(c) ", b"2001 Someone") \
    + text(b"ANNO", b"First note") + text(b"ANNO", b"Second note")
id3 = open(f"{out}/id3.aiff", "rb").read()
body = id3[8:12] + texts + id3[12:]
open(f"{out}/texts.aiff", "wb").write(b"FORM" + struct.pack(">I", len(body)) + body)
body = aiff[8:12] + texts + aiff[12:8 + struct.unpack(">I", aiff[4:8])[0]]
open(f"{out}/texts-only.aiff", "wb").write(b"FORM" + struct.pack(">I", len(body)) + body + b"\x04")
PY
rm -f "$out/.plain.mp3" "$out/.plain.aiff" "$out/.plain.wav" "$out/.plain.rf64.wav"
