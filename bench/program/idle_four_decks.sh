#!/usr/bin/env bash
# idle_four_decks.sh OUTDIR SECONDS ROUNDS PROGRAM [PROGRAM...]
#
# What the real program (a Release build) costs while nothing happens: four generated 210 s
# tracks loaded on decks 1-4 in the 4-deck view, every deck stopped, nothing touched, on a
# private Xvfb display of 1280 x 800 with a private JACK server (dummy driver, 44100 Hz, 256
# frames; see program_bench.sh). Each round runs every PROGRAM once, in the order given, so two
# builds alternate and share the machine's load. A run waits for the loads and analyses, then
# reads /proc/PID/task/*/stat and status over SECONDS (30 is the case asked about) and prints:
#   run ROUND PROGRAM: process C cores, W wake-ups/s  (and the machine's busy cores meanwhile)
# followed by the threads that used the most, with their wake-ups (context switches) a second.
# JACK_NO_REALTIME=1 runs without real-time priority. Needs Xvfb, jackd and ffmpeg.
set -u
source "$(dirname "$0")/program_bench.sh"
out=$1; secs=$2; rounds=$3; shift 3
music="$out/music"
make_four_tracks "$music"
hz=$(getconf CLK_TCK)
disp=:${DISPLAY_NUMBER:-94}
server=kelvo-idle-$$

for round in $(seq "$rounds"); do
  for prog in "$@"; do
    name=$(basename "$prog")
    run="$out/$name.$round"; mkdir -p "$run"
    write_four_deck_session "$run/home" "$music"
    start_display_and_jack "$disp" "$server" "$run/jackd.log"
    HOME="$run/home" DISPLAY=$disp "$prog" > "$run/program.log" 2>&1 & ppid=$!
    sleep 25 # loads and analyses of the four tracks
    # The pointer away from every control, so that no hover state or tooltip is running.
    DISPLAY=$disp xdotool mousemove 1279 799 2> /dev/null
    sleep 2
    thread_stats $ppid > "$run/threads.before"; b0=$(busy_jiffies)
    sleep "$secs"
    b1=$(busy_jiffies); thread_stats $ppid > "$run/threads.after"
    awk -v s="$secs" -v hz="$hz" -v b=$((b1 - b0)) -v head="run $round $name" '
      NR == FNR { j[$1] = $2; w[$1] = $3; next }
      ($1 in j) { dj = $2 - j[$1]; dw = $3 - w[$1]; cpu += dj; wake += dw
                  line[++n] = sprintf ("  %.4f cores %7.1f wake-ups/s  %s %s", dj / hz / s, dw / s, $1, $4) }
      END { printf "%s: process %.4f cores, %.1f wake-ups/s (machine busy %.2f cores)\n",
                   head, cpu / hz / s, wake / s, b / hz / s
            for (i = 1; i <= n; ++i) print line[i] | "sort -rn | head -6" }' \
      "$run/threads.before" "$run/threads.after" | tee "$run/figures.txt"
    stop_program $ppid
    stop_display_and_jack
  done
done
