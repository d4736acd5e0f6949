#!/usr/bin/env bash
# output-overruns.sh BENCHDIR [ROUNDS=4] [SECONDS=30] [-- SPIKES-ARGS...]
#
# What one live output costs the audio callback: kelvo_callback_spikes runs SECONDS alone, then
# SECONDS beside kelvo_vfx_stage_bench (one 1920 x 1080 output at quality 50, no preview), in
# turns for ROUNDS rounds, so both sides see the same load of the machine. The output draws from
# before the spikes start until they end (on a loaded machine their set-up takes tens of seconds).
# Prints per run the callbacks over the block time, the peak, and the callbacks that ended more
# than a block after they were due (a late wake-up counts there), then the totals and the ratio
# (on / off), and how busy the cores this script may use were while the spikes ran (busy cores
# out of those allowed, so both sides can be checked for the same load).
# BENCHDIR holds the Release benchmarks (build/bench/bench). Runs under its own Xvfb when no
# DISPLAY is set. STAGE_ARGS adds arguments to the stage bench (default "--no-preview").
set -u
dir=$1; rounds=${2:-4}; secs=${3:-30}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 2560x1080x24 -nolisten tcp" "$0" "$dir" "$rounds" "$secs" -- "$@"
fi
spikes="$dir/kelvo_callback_spikes"; stage="$dir/kelvo_vfx_stage_bench"
# Longer than any run; the stage bench is stopped once the spikes end.
stageSeconds=100000
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

source "$(dirname "$0")/program/program_bench.sh" # busy_jiffies
hz=$(getconf CLK_TCK)

run_spikes() { # label
  local b0 b1 t0 t1
  b0=$(busy_jiffies); t0=$(date +%s.%N)
  "$spikes" "$secs" "$@" > "$tmp/spikes" 2>&1
  b1=$(busy_jiffies); t1=$(date +%s.%N)
  busy=$(awk -v b="$((b1 - b0))" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN { printf "%.1f", b / hz / (t1 - t0) }')
  local over peak missed
  over=$(sed -n 's/^callbacks over the block time: //p' "$tmp/spikes")
  peak=$(sed -n 's/.*max \([0-9.]*\) %.*/\1/p' "$tmp/spikes")
  missed=$(sed -n 's/^callbacks that ended more than a block after they were due: \([0-9]*\).*/\1/p' "$tmp/spikes")
  echo "${over:-?} ${peak:-?} ${missed:-?} $busy"
}

offTotal=0; onTotal=0; offMissed=0; onMissed=0
printf "%-6s %-5s %9s %9s %7s %6s  %s\n" round side overruns "peak %" missed busy "output (fps, its process's cores)"
for ((r = 1; r <= rounds; ++r)); do
  read -r over peak missed busy < <(run_spikes "$@")
  printf "%-6s %-5s %9s %9s %7s %6s\n" "$r" off "$over" "$peak" "$missed" "$busy"
  offTotal=$((offTotal + ${over//\?/0})); offMissed=$((offMissed + ${missed//\?/0}))

  # The spikes start once the output draws, and the output measures until they end.
  "$stage" "$stageSeconds" ${STAGE_ARGS:---no-preview} > "$tmp/stage" 2>&1 &
  stagePid=$!
  until grep -q '^measuring' "$tmp/stage" || ! kill -0 "$stagePid" 2> /dev/null; do sleep 0.2; done
  read -r over peak missed busy < <(run_spikes "$@")
  kill -TERM "$stagePid" 2> /dev/null
  wait "$stagePid"
  drawn=$(sed -n 's/^output: drawn \([0-9.]*\) fps.*/\1 fps/p' "$tmp/stage")
  cores=$(sed -n 's/.*process cpu \([0-9.]*\) cores.*/\1 cores/p' "$tmp/stage")
  printf "%-6s %-5s %9s %9s %7s %6s  %s, %s\n" "$r" on "$over" "$peak" "$missed" "$busy" "${drawn:-?}" "${cores:-?}"
  onTotal=$((onTotal + ${over//\?/0})); onMissed=$((onMissed + ${missed//\?/0}))
done
ratio=-
[ "$offTotal" -gt 0 ] && ratio=$(awk -v off="$offTotal" -v on="$onTotal" 'BEGIN { printf "%.2f", on / off }')
echo "total  off $offTotal  on $onTotal  ratio $ratio  (missed: off $offMissed  on $onMissed)"
