#!/usr/bin/env bash
# jack_four_decks.sh PROGRAM OUTDIR [SECONDS] [MODE] [OUTPUT]
#
# Runs the real program (a Release build) the way a DJ's evening runs it and reports what the
# engine alone cannot show: overruns under JACK and the memory of four loaded tracks.
# - a private Xvfb display of 1280 x 800 and a private JACK server with the dummy driver at
#   44100 Hz and 256 frames;
# - a fresh data folder whose session holds four generated 210 s MP3 tracks (120/124/126/128 BPM)
#   on decks 1-4 in the 4-deck view, with JACK as the audio device;
# - MODE keylock (default): KEY on every deck, every deck's tempo at +4 % (its BPM typed into
#   the deck's BPM field: 124.8/128.96/131.04/133.12), all four play; plain: the same without KEY;
#   one: deck 1 alone plays at +4 %, without KEY; idle: the tracks stay loaded, nothing plays;
# - OUTPUT none (default), screen or output: screen makes the display 1920 x 1080 with the window
#   kept at 1280 x 800 in its top left corner; output adds a stored output on that display that
#   opens at start, borderless, and goes behind the window once that is raised, showing the
#   factory visual "Plasma Beat" as the program scene (what a VJ leaves on a projector all
#   evening). Compare screen with output. (Xvfb's Xinerama puts every screen at 0,0, so the output
#   cannot have a screen of its own.)
# - after SECONDS (default 60) of playing: JACK's xrun count in that time, how busy the cores the
#   script may use were, the threads of the program that used the most CPU in that time, the
#   resident memory loaded and playing and its peak, the largest mappings, and a picture of the
#   screen.
# JACK_NO_REALTIME=1 plays without real-time priority (see program_bench.sh). LIBRARY=FILE starts
# the program with that library database; BACKGROUND_AS_AUDIO=1 then moves the library's and the
# analysis's threads back to the audio thread's class and nice value once the program runs (as
# they ran before they lowered themselves; needs root). figures.txt also counts the analyses the
# log reports within the SECONDS.
# The clicks go to the 4-deck layout at 1280 x 800. Needs Xvfb, xdotool, jackd, ffmpeg and
# ImageMagick. Figures depend on the machine's load: compare modes and builds in one session.
set -u
source "$(dirname "$0")/program_bench.sh"
prog=$1; out=$2; secs=${3:-60}; mode=${4:-keylock}; output=${5:-none}
music="$out/music"
home="$out/home"
make_four_tracks "$music"
write_four_deck_session "$home" "$music"
[[ -n ${LIBRARY:-} ]] && cp "$LIBRARY" "$home/.config/KelvoPro/library.db"

screen=1280x800x24
if [[ $output != none ]]; then
  screen=1920x1080x24
  # The window where the clicks expect it, as on the smaller display.
  sed -i 's|^</PROPERTIES>|  <VALUE name="windowState" val="0 0 1280 800"/>\n</PROPERTIES>|' \
    "$home/.config/KelvoPro/Kelvo Pro.settings"
fi
if [[ $output == output ]]; then
  mkdir -p "$home/.config/KelvoPro/VFX"
  # A factory visual's id is derived from its name (ScriptRepository::factoryScriptId).
  python3 - "$home/.config/KelvoPro/VFX/outputs.json" <<'PY'
import json, sys
def hash64(text):
    value = 0
    for ch in text:
        value = (101 * value + ord(ch)) & 0xFFFFFFFFFFFFFFFF
    return value
def factory_id(name):
    base = "kelvo-vfx-factory:" + name
    b = bytearray()
    for half in (0, 1):
        v = hash64(base + "|%d" % half)
        b += bytes((v >> (8 * i)) & 0xFF for i in range(8))
    b[6] = (b[6] & 0x0F) | 0x40
    b[8] = (b[8] & 0x3F) | 0x80
    x = b.hex()
    return f"{x[:8]}-{x[8:12]}-{x[12:16]}-{x[16:20]}-{x[20:]}"
layer = {"id": "bench-layer", "name": "Plasma Beat", "blend": 0, "opacity": 1.0, "visible": True,
         "instance": {"id": "bench-instance", "scriptId": factory_id("Plasma Beat"), "isfSource": "",
                      "params": {}, "mappings": [], "seed": 0, "pinnedSource": False}}
document = {"canvas": {"enabled": False, "width": 3840, "height": 1080},
            "outputs": [{"id": "bench-output", "name": "Bench", "displayIndex": 0, "source": 0,
                         "enabled": True, "borderless": True, "fit": 1}],
            "programScene": {"id": "bench-scene", "name": "Bench", "layers": [layer]},
            "outputScenes": []}
with open(sys.argv[1], "w") as f:
    json.dump(document, f, indent=2)
PY
fi

disp=:${DISPLAY_NUMBER:-93}
server=kelvo-bench-$$
start_display_and_jack "$disp" "$server" "$out/jackd.log" "$screen"
HOME="$home" DISPLAY=$disp "$prog" > "$out/program.log" 2>&1 & ppid=$!
sleep 25 # loads and analyses of the four tracks
rss() { awk -v k="$1:" '$1 == k { print $2 }' /proc/$ppid/status; }
tempo="+4 %"; [[ $mode == idle ]] && tempo="-"
echo "mode $mode  output $output  tempo $tempo" > "$out/figures.txt"
echo "rss_loaded_kb $(rss VmRSS)" >> "$out/figures.txt"
click() { DISPLAY=$disp xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
# The output opened on top; it keeps drawing underneath (the X server only clips its picture).
if [[ $output == output ]]; then
  DISPLAY=$disp xdotool search --name '^Kelvo Pro$' windowraise
  sleep 0.5
fi
if [[ ${BACKGROUND_AS_AUDIO:-0} == 1 ]]; then
  for t in /proc/$ppid/task/*; do
    case $(cat "$t/comm" 2> /dev/null) in
      "Analysis Engine" | Analyser* | "Library Service")
        chrt --other -p 0 "${t##*/}" > /dev/null; renice -n 0 -p "${t##*/}" > /dev/null ;;
    esac
  done
fi
if [[ $mode == keylock ]]; then
  click 367 333; click 1156 333; click 367 518; click 1156 518
fi
# +4 %: the deck's BPM field selects its text when clicked, and the typed BPM applies on Return.
# (Each "+" beside it moves the deck by 0.1 BPM only.)
type_bpm() { click "$1" "$2"; DISPLAY=$disp xdotool type --delay 30 "$3"; DISPLAY=$disp xdotool key Return; sleep 0.3; }
if [[ $mode == one ]]; then
  type_bpm 60 343 124.8
  click 40 388
elif [[ $mode != idle ]]; then
  type_bpm 60 343 124.8; type_bpm 849 343 128.96; type_bpm 60 528 131.04; type_bpm 849 528 133.12
  click 40 388; click 829 388; click 40 573; click 829 573
fi
sleep 3
# CPU jiffies per thread (name and id); with busy_jiffies they show where the time went.
thread_jiffies() {
  for t in /proc/$ppid/task/*; do
    awk -v id="${t##*/}" '{ sub(/^.*\) /, ""); print id, $12 + $13 }' "$t/stat" 2> /dev/null |
      while read -r id j; do echo "$id $j $(cat "$t/comm" 2> /dev/null | tr ' ' '_')"; done
  done
}
allowedCores=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
thread_jiffies > "$out/threads.before"; b0=$(busy_jiffies)
analysed() { grep -c 'Analyse: Track' "$home/.config/KelvoPro/kelvo.log" 2> /dev/null; }
before=$(grep -c XRun "$out/jackd.log"); analysedBefore=$(analysed)
sleep "$secs"
after=$(grep -c XRun "$out/jackd.log"); analysedAfter=$(analysed)
b1=$(busy_jiffies); thread_jiffies > "$out/threads.after"
hz=$(getconf CLK_TCK)
{
  echo "xruns_in_${secs}s $((after - before))"
  echo "analysed_in_${secs}s $((analysedAfter - analysedBefore))"
  awk -v b=$((b1 - b0)) -v s="$secs" -v hz="$hz" 'BEGIN { printf "busy_cores %.2f of %s\n", b / hz / s, "'"$allowedCores"'" }'
  echo "program threads, cores used (id name):"
  awk -v s="$secs" -v hz="$hz" 'NR == FNR { j[$1] = $2; next }
       { printf "%.3f %s %s\n", ($2 - j[$1]) / hz / s, $1, $3 }' "$out/threads.before" "$out/threads.after" |
    sort -rn | head -8
  echo "rss_playing_kb $(rss VmRSS)"
  echo "rss_peak_kb $(rss VmHWM)"
  echo "largest mappings (kB, name):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anon]") } $1 == "Rss:" { sum[name] += $2 }
       END { for (n in sum) print sum[n], n }' /proc/$ppid/smaps | sort -rn | head -5
} >> "$out/figures.txt"
# xwd fails on the output's visual (BadColor); ImageMagick's own grab reads it.
{ DISPLAY=$disp xwd -root -silent | convert xwd:- "$out/window.png"; } 2> /dev/null ||
  DISPLAY=$disp import -window root "$out/window.png" 2> /dev/null
stop_program $ppid
stop_display_and_jack
cat "$out/figures.txt"
