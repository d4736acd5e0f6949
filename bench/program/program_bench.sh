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

# make_four_tracks MUSIC: four 210 s club tracks at 120/124/126/128 BPM in MUSIC.
make_four_tracks() {
  mkdir -p "$1"
  for b in 120 124 126 128; do
    make_track "$1/track$b.mp3" "$b" 210
  done
}

# write_settings HOME [LINE...]: the settings file of a first-run-complete program in HOME, in
# English, in the 4-deck view, with JACK as the audio device; each LINE (a <VALUE .../> element)
# is added.
write_settings() {
  local home=$1 line; shift
  mkdir -p "$home/.config/KelvoPro"
  {
    printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '' '<PROPERTIES>' \
      '  <VALUE name="firstRunComplete" val="1"/>' '  <VALUE name="language" val="en"/>' \
      '  <VALUE name="deckView" val="4"/>'
    for line in "$@"; do printf '  %s\n' "$line"; done
    printf '%s\n' '  <VALUE name="audioDeviceState">' \
      '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""' \
      '                 audioDeviceRate="44100.0" audioDeviceBufferSize="256"/>' '  </VALUE>' '</PROPERTIES>'
  } > "$home/.config/KelvoPro/Kelvo Pro.settings"
}

# write_four_deck_session HOME MUSIC: a fresh data folder HOME whose session holds the four
# tracks of MUSIC on decks 1-4.
write_four_deck_session() {
  local i b=(120 124 126 128) decks=()
  rm -rf "$1"
  for i in 0 1 2 3; do decks+=("<VALUE name=\"session.deck$i.file\" val=\"$2/track${b[i]}.mp3\"/>"); done
  write_settings "$1" "${decks[@]}"
}

# stop_program PID: asks the program to end, gives it time to close its JACK client, then forces it.
stop_program() {
  kill "$1"
  for _ in $(seq 20); do kill -0 "$1" 2> /dev/null || return; sleep 0.5; done
  kill -9 "$1" 2> /dev/null
}

# thread_stats PID: one line per thread: id, CPU jiffies (user + system), context switches
# (voluntary + involuntary: how often it woke) and name.
thread_stats() {
  local t
  for t in /proc/$1/task/*; do
    {
      awk '{ sub(/^.*\) /, ""); printf "%s ", $12 + $13 }' "$t/stat"
      awk '/ctxt_switches/ { n += $2 } END { printf "%d ", n }' "$t/status"
      tr ' ' '_' < "$t/comm"
    } 2> /dev/null | sed "s|^|${t##*/} |"
  done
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
