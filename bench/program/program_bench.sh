# Shared by the program benchmarks (sourced): generated club tracks, and a private Xvfb display
# with a private JACK server (dummy driver, 44100 Hz, 256 frames) for the real program.

# make_track FILE BPM SECONDS: a kick on every beat, a tone on alternate half-bars, a little noise;
# an existing file is kept.
make_track() {
  local f=$1 b=$2 len=$3 p
  [[ -f $f ]] && return
  p=$(python3 -c "print(60/$b)")
  ffmpeg -loglevel error -y -f lavfi -i "aevalsrc=exprs='0.6*sin(2*PI*55*t)*exp(-10*mod(t,$p))+0.15*sin(2*PI*440*t)*lt(mod(t,4*$p),2*$p)+0.05*(random(0)-0.5)|0.6*sin(2*PI*55*t)*exp(-10*mod(t,$p))+0.15*sin(2*PI*660*t)*gte(mod(t,4*$p),2*$p)+0.05*(random(1)-0.5)':s=44100:d=$len" -c:a libmp3lame -b:a 192k "$f"
}

# start_display_and_jack DISPLAY SERVER LOG [SCREEN]: sets xpid and jpid, exports what the program
# needs to find the server. SCREEN is Xvfb's screen (default 1280x800x24). JACK hands its clients
# real-time scheduling where it may (as root, or in the audio group); JACK_NO_REALTIME=1 runs them
# at normal priority, as for a user without that right.
start_display_and_jack() {
  Xvfb "$1" -screen 0 "${4:-1280x800x24}" -nolisten tcp > /dev/null 2>&1 & xpid=$!
  export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$2 JACK_NO_START_SERVER=1
  jackd ${JACK_NO_REALTIME:+--no-realtime} -n "$2" -d dummy -r 44100 -p 256 -P 4 > "$3" 2>&1 & jpid=$!
  sleep 2
}

stop_display_and_jack() {
  kill "$jpid"; sleep 1; kill "$xpid"
  wait 2> /dev/null
}

# busy_jiffies: busy jiffies (all but idle and iowait) of the cores this shell may run on, summed;
# the same load on both sides of a comparison shows there.
busy_jiffies() {
  local allowed
  allowed=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
  awk -v list="$allowed" 'BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; ++i) {
      m = split(parts[i], r, "-"); for (c = r[1]; c <= (m > 1 ? r[2] : r[1]); ++c) allowed["cpu" c] = 1 } }
    $1 in allowed { sum += $2 + $3 + $4 + $7 + $8 + $9 } END { print sum }' /proc/stat
}
