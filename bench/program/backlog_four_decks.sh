#!/usr/bin/env bash
# [BACKLOG=2000] [ROWS=100000] backlog_four_decks.sh PROGRAM OUTDIR [SECONDS] [ROUNDS]
#
# Whether the library's background work (the analysis backlog, the cover backlog) makes four
# playing decks drop out: jack_four_decks.sh in its keylock mode (see there: four key-locked decks
# play) run with and without a backlog, alternating, ROUNDS times (default 2), SECONDS
# (default 60) each:
# - "backlog": the program starts with a library of ROWS tracks (kelvo_make_library --fresh),
#   the newest BACKLOG of them real files waiting for their analysis (hard links to six generated
#   210 s MP3 tracks, so every one is decoded and analysed in full), the rest files that are not
#   there;
#   every row also waits for its cover;
# - "none": the same run with the program's default start (no library).
# With AS_AUDIO=1 a third run per round moves the background threads back to the audio thread's
# class and nice value after the start (chrt and renice on their thread ids; needs root): what
# the program did before they lowered themselves.
# Prints per run: xruns in SECONDS, the machine's busy cores, the analysis jobs done meanwhile,
# and the program threads that used the most CPU (figures.txt of each run). JACK_NO_REALTIME=1
# plays without real-time priority, as for a user without that right. MAKE_LIBRARY names the
# generator (default build/bench/bench/kelvo_make_library). Figures depend on the machine's load:
# compare within one session.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/program_bench.sh"
prog=$1; out=$2; secs=${3:-60}; rounds=${4:-2}
backlog=${BACKLOG:-2000}; rows=${ROWS:-100000}
make_library=${MAKE_LIBRARY:-$here/../../build/bench/bench/kelvo_make_library}
mkdir -p "$out"

library="$out/library-$rows-$backlog.db"
if [[ ! -f $library ]]; then
  sources="$out/backlog-sources"; files="$out/backlog"
  mkdir -p "$sources" "$files"
  bpms=(118 121 123 125 127 130)
  for b in "${bpms[@]}"; do make_track "$sources/source$b.mp3" "$b" 210; done
  for i in $(seq "$backlog"); do
    ln -f "$sources/source${bpms[$((i % 6))]}.mp3" "$files/backlog$i.mp3"
  done
  "$make_library" "$library.tmp" "$rows" --fresh || exit 1
  # The newest BACKLOG rows name the real files: the backlog takes the newest tracks first.
  python3 - "$library.tmp" "$files" "$backlog" "$rows" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
backlog, rows = int(sys.argv[3]), int(sys.argv[4])
for i in range(1, backlog + 1):
    db.execute("UPDATE tracks SET file_path = ? WHERE id = ?", (f"{sys.argv[2]}/backlog{i}.mp3", rows - backlog + i))
db.commit()
PY
  mv "$library.tmp" "$library"
fi

summary="$out/summary.txt"; : > "$summary"
kinds=(backlog none); [[ ${AS_AUDIO:-0} == 1 ]] && kinds+=(as-audio)
for round in $(seq "$rounds"); do
  for kind in "${kinds[@]}"; do
    run="$out/$kind.$round"; rm -rf "$run"
    case $kind in
      backlog) LIBRARY=$library "$here/jack_four_decks.sh" "$prog" "$run" "$secs" keylock > /dev/null ;;
      none) "$here/jack_four_decks.sh" "$prog" "$run" "$secs" keylock > /dev/null ;;
      as-audio) LIBRARY=$library BACKGROUND_AS_AUDIO=1 "$here/jack_four_decks.sh" "$prog" "$run" "$secs" keylock \
                  > /dev/null ;;
    esac
    {
      echo "run $round $kind: $(grep -h '^xruns_in' "$run/figures.txt") $(grep -h '^busy_cores' "$run/figures.txt")" \
           "analysed_in_run $(grep -h '^analysed_in' "$run/figures.txt" | cut -d' ' -f2)"
      sed -n '/^program threads/,/^rss_playing/p' "$run/figures.txt" | sed '1d;$d' | head -5 | sed 's/^/    /'
    } | tee -a "$summary"
  done
done
