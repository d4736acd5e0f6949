#!/usr/bin/env bash
# [STEM_VIEWS=1] automix_stems_memory.sh PROGRAM OUTDIR [AUTOMIX_SECONDS] [TRACK_SECONDS]
#
# The resident memory of the real program (a Release build) with four loaded tracks and then
# while AutoMix mixes with stems, split by what holds it (smaps_breakdown.py: decoded tracks,
# stem buffers, other large buffers, malloc arenas, main heap, shared memory, code).
# - a private Xvfb display of 1280 x 800 and a private JACK server (dummy driver, 44100 Hz, 256
#   frames), a fresh data folder; eight generated MP3 tracks of TRACK_SECONDS (default 210 s) at
#   120..128 BPM;
# - a first start with tracks 5-8 on the decks puts them into the library and analyses them;
# - the second start restores tracks 1-4 onto decks 1-4 (4-deck view): after their analysis the
#   figures "loaded" are taken;
# - then AutoMix is switched on from the status bar over the whole library (stem blend mode, the
#   signal-processing separator: no neural model is installed here) and runs AUTOMIX_SECONDS
#   (default 600); every 2 s the resident size and its breakdown are sampled (samples.txt:
#   seconds, kB, then label=kB(count)), the breakdown of the largest sample is "peak" and the
#   last one "steady"; the counts in brackets are buffers (decoded, stems) or mappings;
# - figures.txt lists them with the stem requests and transitions that AutoMix logged.
# Needs Xvfb, xdotool, jackd, ffmpeg. Figures depend on the machine's load and on when the
# transitions fall: compare builds in one session with the same arguments.
set -u
source "$(dirname "$0")/program_bench.sh"
prog=$1; out=$2; secs=${3:-600}; len=${4:-210}
here=$(cd "$(dirname "$0")" && pwd)
music="$out/music"
mkdir -p "$music"
bpms=(120 124 126 128 122 125 127 123)
for i in "${!bpms[@]}"; do
  b=${bpms[$i]}
  make_track "$music/track$((i + 1))_$b.mp3" "$b" "$len"
done
tracks=("$music"/track*.mp3)
frames=$((len * 44100))

home="$out/home"; rm -rf "$home"; mkdir -p "$home/.config/KelvoPro"
settings() { # the four deck files
  write_settings "$home" '<VALUE name="automixBlendMode" val="2"/>' '<VALUE name="stemSeparationBackend" val="0"/>' \
    "<VALUE name=\"session.deck0.file\" val=\"$1\"/>" "<VALUE name=\"session.deck1.file\" val=\"$2\"/>" \
    "<VALUE name=\"session.deck2.file\" val=\"$3\"/>" "<VALUE name=\"session.deck3.file\" val=\"$4\"/>"
}

disp=:${DISPLAY_NUMBER:-94}
server=kelvo-mem-$$
start_display_and_jack "$disp" "$server" "$out/jackd.log"
stop_program() { kill "$1" 2> /dev/null; for _ in $(seq 20); do kill -0 "$1" 2> /dev/null || return; sleep 0.5; done; kill -9 "$1" 2> /dev/null; }

# First start: tracks 5-8 into the library, analysed.
settings "${tracks[4]}" "${tracks[5]}" "${tracks[6]}" "${tracks[7]}"
HOME="$home" DISPLAY=$disp "$prog" > "$out/program1.log" 2>&1 & ppid=$!
sleep 40
stop_program $ppid

# Second start: tracks 1-4 on the decks.
settings "${tracks[0]}" "${tracks[1]}" "${tracks[2]}" "${tracks[3]}"
HOME="$home" DISPLAY=$disp "$prog" > "$out/program.log" 2>&1 & ppid=$!
sleep 40
rss() { awk -v k="$1:" '$1 == k { print $2 }' /proc/$ppid/status; }
{
  echo "tracks: 8 x ${len} s MP3 (${frames} frames), JACK dummy 44100/256, 1280x800, 4-deck view"
  echo "== four tracks loaded =="
  echo "rss_kb $(rss VmRSS)"
  python3 "$here/smaps_breakdown.py" $ppid $frames
} > "$out/figures.txt"
DISPLAY=$disp xwd -root -silent > "$out/loaded.xwd" 2> /dev/null

# STEM_VIEWS=1: the stem views of decks 1 and 2 are opened first (their STEMS buttons), as a
# DJ who watches the stems while AutoMix mixes.
if [[ ${STEM_VIEWS:-0} == 1 ]]; then
  DISPLAY=$disp xdotool mousemove 460 400 click 1; sleep 1
  DISPLAY=$disp xdotool mousemove 1248 400 click 1; sleep 1
fi
# AutoMix on: its status-bar button, then Start in the source dialog (whole library).
DISPLAY=$disp xdotool mousemove ${AUTOMIX_X:-54} ${AUTOMIX_Y:-49} click 1; sleep 2
DISPLAY=$disp xdotool key Return; sleep 1
DISPLAY=$disp xwd -root -silent > "$out/automix.xwd" 2> /dev/null

peak=0
end=$((SECONDS + secs))
: > "$out/samples.txt"
while ((SECONDS < end)) && kill -0 $ppid 2> /dev/null; do
  r=$(rss VmRSS)
  parts=$(python3 "$here/smaps_breakdown.py" $ppid $frames 2> /dev/null)
  echo "$SECONDS $r $(echo "$parts" | awk '{ printf "%s=%s%s ", $1, $2, $3 }')" >> "$out/samples.txt"
  if ((r > peak)); then peak=$r; echo "$parts" > "$out/peak.txt"; fi
  sleep 2
done
log="$home/.config/KelvoPro/kelvo.log"
{
  echo "== AutoMix with stems, ${secs} s =="
  echo "stem_requests $(grep -c 'STEM-REQUEST' "$log")"
  echo "stem_installs $(grep -c 'STEM-QUALITAET' "$log")"
  echo "transitions_started $(grep -c 'START MIX' "$log")"
  echo "transitions_with_stems $(grep 'START MIX' "$log" | grep -c 'stemBlend=1')"
  echo "outcomes_logged $(grep -c 'OUTCOME' "$log")"
  echo "-- peak sample --"
  echo "rss_kb $peak"
  cat "$out/peak.txt"
  echo "-- steady (end) --"
  echo "rss_kb $(rss VmRSS)"
  python3 "$here/smaps_breakdown.py" $ppid $frames
  echo "rss_peak_hwm_kb $(rss VmHWM)"
} >> "$out/figures.txt"
DISPLAY=$disp xwd -root -silent > "$out/end.xwd" 2> /dev/null
stop_program $ppid
stop_display_and_jack
cat "$out/figures.txt"
