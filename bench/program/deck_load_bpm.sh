#!/usr/bin/env bash
# [STRESS=16] [LIBRARY=FILE] [LIMIT=300] deck_load_bpm.sh OUTDIR ROUNDS PROGRAM [PROGRAM...]
#
# How long a DJ waits for the tempo of tracks loaded before they were analysed, on a busy
# machine: the real program (a Release build) starts with the four generated 210 s tracks of the
# four-deck session on decks 1-4, none of them analysed, so that each load asks for an analysis
# ahead of everything else, beside `stress-ng --cpu STRESS` (default 16; 0 runs without it) on
# the cores this script may use. Kinds per round: "none" (no library) and, with LIBRARY (a
# library database such as backlog_four_decks.sh makes, 2,000 files waiting for their analysis),
# "backlog". Each round runs every PROGRAM in every kind, alternating, so builds share the load.
# Prints per run the seconds from the start to the first and to the fourth deck's result line
# ("Analyse: Track"), or "limit" after LIMIT seconds, and the backlog results logged meanwhile.
# A deck's track is new to the library, so its id is above the library's highest one.
# JACK_NO_REALTIME=1 plays without real-time priority. Needs Xvfb, jackd, ffmpeg and stress-ng.
set -u
source "$(dirname "$0")/program_bench.sh"
out=$1; rounds=$2; shift 2
stress=${STRESS:-16}; limit=${LIMIT:-300}
music="$out/music"
make_four_tracks "$music"
disp=:${DISPLAY_NUMBER:-95}
server=kelvo-load-$$
kinds=(none); [[ -n ${LIBRARY:-} ]] && kinds+=(backlog)
highest=0
[[ -n ${LIBRARY:-} ]] && highest=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('SELECT MAX(id) FROM tracks').fetchone()[0] or 0)" "$LIBRARY")

# Started from a subshell, so that the waits of stop_display_and_jack do not wait for it.
spid=
if [[ $stress != 0 ]]; then
  spid=$( (stress-ng --cpu "$stress" --quiet > /dev/null 2>&1 & echo $!) )
fi
trap '[[ -n $spid ]] && kill $spid 2> /dev/null' EXIT

for round in $(seq "$rounds"); do
  for kind in "${kinds[@]}"; do
    for prog in "$@"; do
      name=$(basename "$prog")
      run="$out/$name.$kind.$round"; rm -rf "$run"; mkdir -p "$run"
      home="$run/home"
      write_four_deck_session "$home" "$music"
      [[ $kind == backlog ]] && cp "$LIBRARY" "$home/.config/KelvoPro/library.db"
      log="$home/.config/KelvoPro/kelvo.log"
      floor=0; [[ $kind == backlog ]] && floor=$highest
      start_display_and_jack "$disp" "$server" "$run/jackd.log"
      t0=$(date +%s.%N)
      HOME="$home" DISPLAY=$disp "$prog" > "$run/program.log" 2>&1 & ppid=$!
      first=limit; fourth=limit
      while :; do
        now=$(date +%s.%N)
        elapsed=$(python3 -c "print(f'{$now - $t0:.1f}')")
        decks=$(awk -v f="$floor" '/Analyse: Track/ { for (i = 1; i < NF; ++i) if ($i == "Track" && $(i + 1) + 0 > f) n[$(i + 1)] = 1 }
                                   END { print length(n) }' "$log" 2> /dev/null)
        decks=${decks:-0}
        [[ $first == limit && $decks -ge 1 ]] && first=$elapsed
        [[ $decks -ge 4 ]] && { fourth=$elapsed; break; }
        python3 -c "import sys; sys.exit(0 if $now - $t0 < $limit else 1)" || break
        sleep 0.25
      done
      others=$(awk -v f="$floor" '/Analyse: Track/ { for (i = 1; i < NF; ++i) if ($i == "Track" && $(i + 1) + 0 <= f) ++n }
                                  END { print n + 0 }' "$log" 2> /dev/null)
      echo "run $round $name $kind: first deck ${first} s, fourth deck ${fourth} s, backlog results ${others:-0} (stress-ng --cpu $stress)" \
        | tee "$run/figures.txt"
      stop_program $ppid
      stop_display_and_jack
    done
  done
done
