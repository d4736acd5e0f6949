#!/usr/bin/env bash
# output-overruns.sh BENCHDIR [ROUNDS=4] [SECONDS=30] [-- SPIKES-ARGS...]
#
# What one live output costs the audio callback: kelvo_callback_spikes runs SECONDS alone, then
# SECONDS beside kelvo_vfx_stage_bench (one 1920 x 1080 output at quality 50, no preview), in
# turns for ROUNDS rounds, so both sides see the same load of the machine. Prints per run the
# callbacks over the block time and the peak, then the totals and their ratio (on / off).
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
warmup=${WARMUP:-8}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

run_spikes() { # label
  "$spikes" "$secs" "$@" > "$tmp/spikes" 2>&1
  local over peak
  over=$(sed -n 's/^callbacks over the block time: //p' "$tmp/spikes")
  peak=$(sed -n 's/.*max \([0-9.]*\) %.*/\1/p' "$tmp/spikes")
  echo "${over:-?} ${peak:-?}"
}

offTotal=0; onTotal=0
printf "%-6s %-5s %9s %9s  %s\n" round side overruns "peak %" "output"
for ((r = 1; r <= rounds; ++r)); do
  read -r over peak < <(run_spikes "$@")
  printf "%-6s %-5s %9s %9s\n" "$r" off "$over" "$peak"
  offTotal=$((offTotal + ${over//\?/0}))

  # The stage bench measures for SECONDS after its warm-up; the spikes start once it draws.
  "$stage" $((secs + warmup)) ${STAGE_ARGS:---no-preview} > "$tmp/stage" 2>&1 &
  stagePid=$!
  sleep "$warmup"
  read -r over peak < <(run_spikes "$@")
  wait "$stagePid"
  drawn=$(sed -n 's/^output: drawn \([0-9.]*\) fps.*/\1 fps/p' "$tmp/stage")
  cores=$(sed -n 's/.*process cpu \([0-9.]*\) cores.*/\1 cores/p' "$tmp/stage")
  printf "%-6s %-5s %9s %9s  %s, %s\n" "$r" on "$over" "$peak" "${drawn:-?}" "${cores:-?}"
  onTotal=$((onTotal + ${over//\?/0}))
done
ratio=-
[ "$offTotal" -gt 0 ] && ratio=$(awk -v off="$offTotal" -v on="$onTotal" 'BEGIN { printf "%.2f", on / off }')
echo "total  off $offTotal  on $onTotal  ratio $ratio"
