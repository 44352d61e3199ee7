#!/usr/bin/env bash
# What Voltaro costs while nothing happens: CPU, wake-ups, resident memory and threads of the whole
# process, counted from /proc over a quiet stretch of the simulated demo at real speed (the battery
# level moving slowly, no input). It runs on a private X server (Xvfb) and a private session bus,
# with fresh XDG folders, so it neither needs nor touches a desktop.
#
#   scripts/bench-idle.sh [--binary PATH] [--world PATH] [--warmup S] [--count S] [--tab N] [--threads] [--maps]
#                         [--paints] MODE
#
# --world PATH: instead of the simulated demo, a dongle connected through the stand-in BlueZ on a
#               private system bus (its status read every few seconds, as on a desktop), powering a
#               sysfs laptop; PATH is the live window test's world helper (build-test's
#               tests/live_window/live_window_world). Only Voltaro's own process is counted.
#
# MODE: window  - the window open, its first-run pages dismissed (Escape), on tab N of the tab bar
#                 (--tab N: 0 Scan, 1 Control (the default), 2 HW Mode, 3 Schedule, 4 Settings, 5 Help)
#       closed  - the window opened, then closed as a window manager closes it; counted from a
#                 minute after the close
#       headless - no window at all (`--headless`)
# Prints one line of figures (with --threads, then the resident memory by kind and the wake-ups of
# each thread by name; with --maps, the resident memory of each mapped file and of the anonymous
# memory, the largest first; with --paints, the paint, layout and timer events each kind of widget received
# while counting, from scripts/paint_count.cpp preloaded into the program: a measuring aid, not part
# of Voltaro). Needs Xvfb, xdotool and dbus-daemon (--paints: g++ and Qt's development files).
set -euo pipefail

binary=build/src/voltaro
world=
warmup=40
count=60
tab=1
threads_too=0
paints=0
maps_too=0
while [ $# -gt 1 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --world) world=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --tab) tab=$2; shift 2 ;;
    --threads) threads_too=1; shift ;;
    --paints) paints=1; shift ;;
    --maps) maps_too=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
mode=${1:-window}
case "$mode" in window|closed|headless) ;; *) echo "MODE is window, closed or headless" >&2; exit 2 ;; esac

work=$(mktemp -d /tmp/voltaro-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display itself and tells its number: runs started side by side never
# share one.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=$(head -1 "$work/display")
[ -n "$display" ] || { echo "the X server did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

args=(--simulate --sim-level 50 --sim-limit 80)
if [ -n "$world" ]; then
  cat >"$work/system.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
  dbus-daemon --config-file="$work/system.conf" --nofork --print-address=1 >"$work/system-bus" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/system-bus" ] && break; sleep 0.1; done
  DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/system-bus")
  export DBUS_SYSTEM_BUS_ADDRESS
  "$world" "$work/sys" "$work/commands" 50 >"$work/world.out" 2>"$work/world.log" &
  pids+=($!)
  for _ in $(seq 600); do grep -q ready "$work/world.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/world.out" || { echo "the dongle's world did not start" >&2; cat "$work/world.log" >&2; exit 1; }
  export VOLTARO_SYSFS_ROOT="$work/sys"
  args=()
fi
[ "$mode" = headless ] && args+=(--headless)
preload=()
if [ "$paints" = 1 ]; then
  # shellcheck disable=SC2046
  g++ -std=c++20 -shared -fPIC -O1 "$(dirname "$0")/paint_count.cpp" $(pkg-config --cflags --libs Qt6Widgets) \
    -o "$work/paint_count.so"
  preload=(env LD_PRELOAD="$work/paint_count.so" PAINT_COUNT_FILE="$work/paints")
fi
"${preload[@]}" "$binary" "${args[@]}" >"$work/out.log" 2>&1 &
app=$!
pids+=($app)

# The window as a window manager sees it: the top-level window of the process.
find_window() {
  xdotool search --sync --onlyvisible --pid "$app" --name . 2>/dev/null | head -1
}

# Asks a top-level window to close, as a window manager's close button does (WM_DELETE_WINDOW).
close_window() {
  python3 - "$1" <<'EOF'
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
x.XFlush(d)
x.XCloseDisplay(d)
EOF
}

if [ "$mode" != headless ]; then
  window=$(timeout 60 bash -c "$(declare -f find_window); app=$app; find_window")
  if [ -z "$window" ]; then
    echo "no window appeared" >&2
    cat "$work/out.log" >&2
    exit 1
  fi
  sleep 3
  # No window manager gives focus: a click does. The first run shows two welcome pages.
  xdotool mousemove --window "$window" 640 20 click 1
  for _ in 1 2; do xdotool key Escape; sleep 1; done
  # The demo's dongle connects in the first seconds and brings the Control tab forward: the tab
  # is chosen once that is over.
  sleep 15
  # The tab bar spans the window's foot in six equal buttons.
  read -r width height < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')
  xdotool mousemove --window "$window" $((width * (2 * tab + 1) / 12)) $((height - 45)) click 1
  sleep 1
  # Where the pointer rests, nothing hovers.
  xdotool mousemove 0 0
fi

sleep "$warmup"
if [ "$mode" = closed ]; then
  close_window "$window"
  sleep 60
fi

# CPU nanoseconds and voluntary context switches of every thread. A thread that ends between the
# two snapshots is left out (the toolkit's pool lets idle threads go); one that starts counts whole.
snapshot() {
  local task ns
  for task in /proc/"$app"/task/*; do
    { read -r ns _ _ <"$task/schedstat"; } 2>/dev/null || continue
    echo "${task##*/} $ns $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null || echo 0) $(tr ' ' '_' 2>/dev/null <"$task/comm")"
  done
}

still_running() {
  kill -0 "$app" 2>/dev/null && return
  echo "the program ended early; its last lines:" >&2
  tail -20 "$work/out.log" >&2
  exit 1
}
still_running
[ "$paints" = 1 ] && kill -USR1 "$app"
snapshot >"$work/before"
sleep "$count"
still_running
snapshot >"$work/after"
if [ "$paints" = 1 ]; then
  kill -USR2 "$app"
  for _ in $(seq 50); do [ -s "$work/paints" ] && break; sleep 0.1; done
fi
read -r cpu switches < <(awk 'NR == FNR { cpu[$1] = $2; sw[$1] = $3; next }
  { c += $2 - cpu[$1]; s += $3 - sw[$1] } END { print c, s }' "$work/before" "$work/after")
rss=$(awk '/^VmRSS/ {print $2}' /proc/"$app"/status)
[ "$maps_too" = 1 ] && cp /proc/"$app"/smaps "$work/smaps"
threads=$(awk '/^Threads/ {print $2}' /proc/"$app"/status)

awk -v mode="$mode" -v tab="$tab" -v cpu="$cpu" -v sw="$switches" -v n="$count" -v rss="$rss" \
  -v threads="$threads" -v where="$([ -n "$world" ] && echo ", stand-in BlueZ" || echo ", simulated")" 'BEGIN {
    printf "%s%s%s: %.3f %% of one core, %.1f wake-ups a second, %.0f MiB resident, %d threads (%d s counted)\n",
      mode, (mode != "headless" ? " (tab " tab ")" : ""), where, cpu / 1e9 / n * 100, sw / n, rss / 1024, threads, n }'
if [ "$threads_too" = 1 ]; then
  awk '/^Rss(Anon|File|Shmem)/ {printf "  %s %.0f MiB", $1, $2 / 1024} END {print ""}' /proc/"$app"/status
  awk -v n="$count" 'NR == FNR { cpu[$1] = $2; sw[$1] = $3; next }
    { printf "  %-20s %6.2f wake-ups a second, %.3f %% of one core\n", $4, ($3 - sw[$1]) / n, ($2 - cpu[$1]) / 1e9 / n * 100 }' \
    "$work/before" "$work/after" | sort -k2 -n -r
fi
if [ "$maps_too" = 1 ]; then
  # A mapping's header line starts with its address range; the path, where it has one, is its sixth field.
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anonymous]" : $6); next }
    /^Rss:/ { rss[name] += $2 } /^Pss:/ { pss[name] += $2 }
    END { for (n in rss) if (rss[n] >= 256) printf "  %8.1f MiB resident %8.1f MiB proportional  %s\n", rss[n] / 1024, pss[n] / 1024, n }' \
    "$work/smaps" | sort -k1 -n -r | head -40
fi
if [ "$paints" = 1 ]; then
  echo "  events while counting (count, kind, receiver):"
  if [ -s "$work/paints" ]; then sed 's/^/    /' "$work/paints" | head -40; else echo "    none"; fi
fi
