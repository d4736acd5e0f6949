#!/usr/bin/env bash
# library_start.sh OUTDIR ROUNDS TRACKS PROGRAM [PROGRAM...]
#
# How long the real program (a Release build) takes from its launch to the first rows of the
# library table on screen, with a library of TRACKS generated tracks (kelvo_make_library, built
# beside the benchmarks; 0 starts with no library at all, the default start). The program
# starts on a private Xvfb display of 1280 x 800 with a private JACK server (program_bench.sh),
# no track on a deck, the 4-deck view. A poller reads the screen through Xlib every few
# milliseconds and prints, in seconds from the launch:
#   run ROUND PROGRAM: window W s, first rows R s
# W: the first frame of the window (any lit pixel); R: the first frame in which the table's
# first row shows text (bright pixels in the row's band, which is empty while the table is).
# Each round runs every PROGRAM once, in the order given, so that builds alternate.
# MAKE_LIBRARY names the generator (default: build/bench/bench/kelvo_make_library).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/program_bench.sh"
out=$1; rounds=$2; tracks=$3; shift 3
make_library=${MAKE_LIBRARY:-$here/../../build/bench/bench/kelvo_make_library}
disp=:${DISPLAY_NUMBER:-95}
server=kelvo-start-$$
mkdir -p "$out"
library="$out/library-$tracks.db"
if [[ $tracks -gt 0 && ! -f $library ]]; then
  "$make_library" "$library" "$tracks" || exit 1
fi

poller="$out/first_rows.py"
cat > "$poller" <<'PY'
import ctypes, sys, time
# first_rows.py DISPLAY T0 TIMEOUT: waits for the window, then for text in the first table row.
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]

display, t0, timeout = sys.argv[1].encode(), float(sys.argv[2]), float(sys.argv[3])
d = None
while d is None or d == 0:
    d = x.XOpenDisplay(display)
root = x.XDefaultRootWindow(d)
ZPixmap, allPlanes = 2, 0xFFFFFFFF

def bright(x0, y0, w, h, level):
    p = x.XGetImage(d, root, x0, y0, w, h, allPlanes, ZPixmap)
    if not p:
        return 0
    img = ctypes.cast(p, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(img.data, img.bytes_per_line * h)
    x.XFree(img.data)
    x.XFree(p)
    n = 0
    for row in range(h):
        line = data[row * img.bytes_per_line: row * img.bytes_per_line + 4 * w]
        # BGRX: the green byte alone tells lit text from the dark table.
        n += sum(1 for g in line[1::4] if g >= level)
    return n

window = rows = None
while time.time() - t0 < timeout:
    now = time.time() - t0
    if window is None and bright(0, 0, 1280, 40, 1) > 0:
        window = now
    # The first row of the table: below its header, across the columns.
    if window is not None and bright(200, 706, 1050, 20, 170) > 20:
        rows = now
        break
    time.sleep(0.005)
print("window %s s, first rows %s s" % ("%.3f" % window if window is not None else "-",
                                         "%.3f" % rows if rows is not None else "-"))
PY

for round in $(seq "$rounds"); do
  for prog in "$@"; do
    name=$(basename "$prog")
    run="$out/$name.$tracks.$round"; rm -rf "$run"; mkdir -p "$run"
    home="$run/home"
    write_settings "$home"
    [[ $tracks -gt 0 ]] && cp "$library" "$home/.config/KelvoPro/library.db"
    start_display_and_jack "$disp" "$server" "$run/jackd.log"
    t0=$(date +%s.%N)
    HOME="$home" DISPLAY=$disp "$prog" > "$run/program.log" 2>&1 & ppid=$!
    result=$(python3 "$poller" "$disp" "$t0" 20)
    echo "run $round $name ($tracks tracks): $result" | tee -a "$out/figures.txt"
    sleep 1
    DISPLAY=$disp xwd -root -silent | convert xwd:- "$run/window.png" 2> /dev/null
    stop_program $ppid
    stop_display_and_jack
  done
done
