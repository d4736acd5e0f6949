#!/usr/bin/env bash
# jack_four_decks.sh PROGRAM OUTDIR [SECONDS] [MODE]
#
# Runs the real program (a Release build) the way a DJ's evening runs it and reports what the
# engine alone cannot show: overruns under JACK and the memory of four loaded tracks.
# - a private Xvfb display of 1280 x 800 and a private JACK server with the dummy driver at
#   44100 Hz and 256 frames;
# - a fresh data folder whose session holds four generated 210 s MP3 tracks (120/124/126/128 BPM)
#   on decks 1-4 in the 4-deck view, with JACK as the audio device;
# - MODE keylock (default): KEY on every deck, tempo "+" once, all four play;
#   plain: the same without KEY; idle: the tracks stay loaded, nothing plays;
# - after SECONDS (default 60) of playing: JACK's xrun count in that time, the resident memory
#   loaded and playing and its peak, the largest mappings, and a picture of the window.
# The clicks go to the 4-deck layout at 1280 x 800. Needs Xvfb, xdotool, jackd, ffmpeg and
# ImageMagick. Figures depend on the machine's load: compare modes and builds in one session.
set -u
source "$(dirname "$0")/program_bench.sh"
prog=$1; out=$2; secs=${3:-60}; mode=${4:-keylock}
music="$out/music"
mkdir -p "$music"
for b in 120 124 126 128; do
  make_track "$music/track$b.mp3" "$b" 210
done

home="$out/home"; rm -rf "$home"; mkdir -p "$home/.config/KelvoPro"
cat > "$home/.config/KelvoPro/Kelvo Pro.settings" <<X
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="firstRunComplete" val="1"/>
  <VALUE name="language" val="en"/>
  <VALUE name="deckView" val="4"/>
  <VALUE name="session.deck0.file" val="$music/track120.mp3"/>
  <VALUE name="session.deck1.file" val="$music/track124.mp3"/>
  <VALUE name="session.deck2.file" val="$music/track126.mp3"/>
  <VALUE name="session.deck3.file" val="$music/track128.mp3"/>
  <VALUE name="audioDeviceState">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="44100.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
X

disp=:${DISPLAY_NUMBER:-93}
server=kelvo-bench-$$
start_display_and_jack "$disp" "$server" "$out/jackd.log"
HOME="$home" DISPLAY=$disp "$prog" > "$out/program.log" 2>&1 & ppid=$!
sleep 25 # loads and analyses of the four tracks
rss() { awk -v k="$1:" '$1 == k { print $2 }' /proc/$ppid/status; }
echo "mode $mode" > "$out/figures.txt"
echo "rss_loaded_kb $(rss VmRSS)" >> "$out/figures.txt"
click() { DISPLAY=$disp xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
if [[ $mode == keylock ]]; then
  click 352 345; click 1141 345; click 352 518; click 1141 518
fi
if [[ $mode != idle ]]; then
  click 46 372; click 835 372; click 46 545; click 835 545
  click 40 400; click 829 400; click 40 573; click 829 573
fi
sleep 3
before=$(grep -c XRun "$out/jackd.log")
sleep "$secs"
after=$(grep -c XRun "$out/jackd.log")
{
  echo "xruns_in_${secs}s $((after - before))"
  echo "rss_playing_kb $(rss VmRSS)"
  echo "rss_peak_kb $(rss VmHWM)"
  echo "largest mappings (kB, name):"
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anon]") } $1 == "Rss:" { sum[name] += $2 }
       END { for (n in sum) print sum[n], n }' /proc/$ppid/smaps | sort -rn | head -5
} >> "$out/figures.txt"
DISPLAY=$disp xwd -root -silent | convert xwd:- "$out/window.png" 2> /dev/null
kill $ppid; sleep 3; kill -9 $ppid 2> /dev/null
stop_display_and_jack
cat "$out/figures.txt"
