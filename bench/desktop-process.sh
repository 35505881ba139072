#!/usr/bin/env bash
# The whole tracker program measured as it runs: time from start to the tray icon against a bare
# Qt program that shows only a tray icon (bench/tray_floor.cpp, cold starts of the two in turn),
# memory (PSS of the program and its web engine processes) in the tray, with the main window open
# and after it was closed to the tray, CPU and wake-ups per second without a game (also while
# another program makes objects in /dev/shm) and during a scripted drive, and during a drive with
# the main window open on each of its pages (linked to a stand-in of the web service whose summary
# has a map, bench/desktop-window.mjs); then the same for the headless runner. Runs on a virtual
# screen of its own with a window manager and a tray host, in a throw-away data folder, and prints
# a Markdown table.
#
# A wake-up is a thread put back to work after it slept (a voluntary context switch); a thread
# taken off the processor for another one (an involuntary switch, which a loaded machine makes
# many of) is counted apart, as "preempted".
#
#   bench/desktop-process.sh [build folder]      (default build/release; `make bench-desktop`)
#   bench/desktop-process.sh [build folder] headless   (only the headless runner's column)
#   bench/desktop-process.sh [build folder] start      (only the start to the tray icon; QUOBE_BENCH_STARTS
#                                                      starts of each, 7 by default)
#   bench/desktop-process.sh [build folder] first      (the start, then only the first tray panel and
#                                                      main window after --autostart)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
only=${2:-}
program=$build/bin/quobe
headless=$build/tools/headless/quobe-headless
drive=$build/tools/drive/quobe-drive
floor=$build/bench/quobe-tray-floor
window_s=${QUOBE_BENCH_SECONDS:-30}
starts=${QUOBE_BENCH_STARTS:-7}
needed=("$program" "$floor" "$headless" "$drive")
case "$only" in
  headless) needed=("$headless" "$drive") ;;
  start|first) needed=("$program" "$floor") ;;
esac
for f in "${needed[@]}"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build it first (make bench-desktop does)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quobe-bench-XXXXXX)
pids=()
cleanup() {
  exec 2>/dev/null   # not a "Killed" line for each of them
  # Only those still running as this script's own: an ended one's number may be another's now.
  for p in "${pids[@]}"; do
    [ "$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')" = "$$" ] && kill -9 "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The screen, the window manager and the tray host that `make run` gives a machine without a display.
source "$root/scripts/virtual-screen.sh"
if ! start_virtual_screen "$work"; then
  echo "bench: $screen_error" >&2
  tail -n 20 "$work/session.log" >&2
  exit 1
fi

export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run QUOBE_API_URL=http://127.0.0.1:9 QUOBE_TELEMETRY_SHM=/quobe-bench-$$
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/app.quobe.tracker"
# The close-to-tray notice was answered before: a close hides the window at once.
printf '{\n  "tray_notice_seen": true\n}' > "$XDG_DATA_HOME/app.quobe.tracker/prefs.json"
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu

# The process and every process below it.
tree_of() {
  local all=("$1") p
  for p in $(pgrep -P "$1" || true); do all+=($(tree_of "$p")); done
  echo "${all[@]}"
}
pss_mb() {
  local total=0 p kb
  for p in $(tree_of "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  awk -v kb="$total" 'BEGIN { printf "%.1f", kb / 1024 }'
}
# Per thread of the tree, one line "<thread> <CPU ticks> <wake-ups> <preemptions>" (wake-ups:
# voluntary context switches; preemptions: involuntary ones), read in one pass. The thread's name
# in stat may hold spaces, so its fields are counted from the ")" that closes the name.
counters() {
  local files=() p
  for p in $(tree_of "$1"); do files+=(/proc/"$p"/task/*/stat /proc/"$p"/task/*/status); done
  # Each file read by getline: a thread that ends between the listing and the reading is skipped,
  # where awk reading it as input would stop at its missing file and give nothing at all.
  awk 'BEGIN {
         for (i = 1; i < ARGC; i++) {
           f = ARGV[i]; k = f; sub(/\/[a-z]+$/, "", k)
           while ((getline line < f) > 0) {
             if (f ~ /\/stat$/) { s = line; sub(/.*\) /, "", s); split(s, a, " "); t[k] = a[12] + a[13] }
             else if (line ~ /^voluntary_ctxt_switches/) { split(line, b); v[k] = b[2] }
             else if (line ~ /^nonvoluntary_ctxt_switches/) { split(line, b); n[k] = b[2] }
           }
           close(f)
         }
         for (k in t) print k, t[k], v[k] + 0, n[k] + 0
       }' "${files[@]}"
}
# "<cpu %> <wake-ups/s> <preemptions/s>" over window_s seconds: what each thread did in that time,
# a thread that came meanwhile all it did; what threads did that ended meanwhile is lost.
activity() {
  local before hz
  hz=$(getconf CLK_TCK)
  before=$(counters "$1")
  sleep "$window_s"
  awk -v hz="$hz" -v w="$window_s" 'NR == FNR {t[$1] = $2; v[$1] = $3; n[$1] = $4; next}
    {dt += $2 - t[$1]; dv += $3 - v[$1]; dn += $4 - n[$1]}
    END {printf "%.2f %.1f %.1f", 100 * dt / hz / w, dv / w, dn / w}' <(echo "$before") <(counters "$1")
}
# "<wake-ups>/s (+<preemptions> preempted)" of an activity line's last two fields.
wakes() { echo "$1/s (+$2 preempted)"; }
# activity of the process while a scripted delivery plays into its block.
while_driving() {
  local player
  "$drive" --shm "$QUOBE_TELEMETRY_SHM" --speedup 1 --km 50 >/dev/null 2>&1 &
  player=$!
  sleep 5
  activity "$1"
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
}
# activity of the process while another program makes 20 shared-memory objects a second in
# /dev/shm (as web engines beside the game do), each removed again at once.
while_others_make_objects() {
  local maker
  node -e '
    const fs = require("fs");
    let n = 0;
    setInterval(() => {
      const name = `/dev/shm/quobe-bench-other-${process.pid}-${n++}`;
      fs.closeSync(fs.openSync(name, "w", 0o600));
      fs.unlinkSync(name);
    }, 50);' &
  maker=$!
  sleep 2
  activity "$1"
  kill "$maker" 2>/dev/null || true
  wait "$maker" 2>/dev/null || true
}
now_ms() { date +%s%3N; }
main_window() { xdotool search --onlyvisible --name '^Quobe$' 2>/dev/null | head -1; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Starts a program and sets icon_ms to the time until a window of the class $1 shows (its icon in
# the tray host), then ends it and waits until it has gone.
icon_ms=0
time_to_icon() {
  local class=$1 start p
  shift
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  p=$!
  pids+=("$p")
  until xdotool search --onlyvisible --class "^$class\$" >/dev/null 2>&1; do sleep 0.005; done
  icon_ms=$(($(now_ms) - start))
  kill "$p"
  wait "$p" 2>/dev/null || true
}

# Starts the program at login (--autostart), lets it settle in the tray, then opens its first
# window as a player does: "panel" with a click on the tray icon, "main" with "Open Quobe" in the
# icon's menu. Sets open_ms to the time from the click to that window on the screen (it comes on the
# screen only once its page has painted), pss_before and pss_after to the memory before the click
# and once the window has settled; ends the program.
open_ms=0 pss_before=0 pss_after=0
first_window() {
  local p icon start
  "$program" --autostart >"$work/first.log" 2>&1 &
  p=$!
  pids+=("$p")
  until icon=$(xdotool search --onlyvisible --class '^quobe$' 2>/dev/null | head -1) && [ -n "$icon" ]; do sleep 0.01; done
  sleep 15
  pss_before=$(pss_mb "$p")
  xdotool mousemove --window "$icon" 4 4
  sleep 0.5
  if [ "$1" = panel ]; then
    start=$(now_ms)
    xdotool click 1
  else
    xdotool click 3
    sleep 1
    start=$(now_ms)
    xdotool key Down Return
  fi
  until [ -n "$(main_window)" ]; do sleep 0.005; done
  open_ms=$(($(now_ms) - start))
  sleep 10
  pss_after=$(pss_mb "$p")
  grep -q "has not painted" "$work/first.log" && echo "bench: the $1 window came on the screen before its page painted" >&2
  kill "$p"
  wait "$p" 2>/dev/null || true
}

# --- the program ---
if [ "$only" != headless ]; then
# Cold starts of the two in turn, each ended before the next begins.
floor_starts=() quobe_starts=()
for _ in $(seq "$starts"); do
  time_to_icon quobe-tray-floor "$floor"
  floor_starts+=("$icon_ms")
  time_to_icon quobe "$program" --autostart
  quobe_starts+=("$icon_ms")
done
tray_ms=$(median "${quobe_starts[@]}")
floor_ms=$(median "${floor_starts[@]}")
start_rows=(
  "| start to tray icon, median of ${starts} cold starts | ${tray_ms} ms |"
  "| the same for a bare Qt program with a tray icon, started in turn with it | ${floor_ms} ms |"
  "| start to tray icon against the bare program | $(awk -v a="$tray_ms" -v b="$floor_ms" 'BEGIN { printf "%.2fx", a / b }') |")
if [ "$only" = start ]; then
  echo "Machine: $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(nproc) cores; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| what | quobe |"
  echo "|---|---|"
  printf '%s\n' "${start_rows[@]}"
  echo "Starts to the tray icon, ms: quobe ${quobe_starts[*]}; bare Qt program ${floor_starts[*]}"
  exit 0
fi

first_window panel
panel_ms=$open_ms panel_pss_before=$pss_before panel_pss_after=$pss_after
first_window main
main_ms=$open_ms main_pss_before=$pss_before main_pss_after=$pss_after
if [ "$only" = first ]; then
  echo "Machine: $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(nproc) cores; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| what | quobe |"
  echo "|---|---|"
  echo "| first tray panel after --autostart: click on the icon to its page on the screen | ${panel_ms} ms |"
  echo "| PSS before that click, and 10 s after it | ${panel_pss_before} MB, ${panel_pss_after} MB |"
  echo "| first main window after --autostart: \"Open Quobe\" in the icon's menu to its page on the screen | ${main_ms} ms |"
  echo "| PSS before that click, and 10 s after it | ${main_pss_before} MB, ${main_pss_after} MB |"
  exit 0
fi

"$program" --autostart >"$work/quobe.log" 2>&1 &
quobe=$!
pids+=($quobe)
until xdotool search --onlyvisible --class '^quobe$' >/dev/null 2>&1; do sleep 0.01; done
sleep 10
pss_tray=$(pss_mb "$quobe")
read -r cpu_idle wake_idle pre_idle <<<"$(activity "$quobe")"
read -r cpu_shm wake_shm pre_shm <<<"$(while_others_make_objects "$quobe")"

read -r cpu_drive wake_drive pre_drive <<<"$(while_driving "$quobe")"

"$program" >/dev/null 2>&1   # a later launch: the running copy shows its main window
until [ -n "$(main_window)" ]; do sleep 0.1; done
sleep 10
pss_open=$(pss_mb "$quobe")
read -r cpu_open wake_open pre_open <<<"$(activity "$quobe")"
wmctrl -i -c "$(main_window)"
while [ -n "$(main_window)" ]; do sleep 0.1; done
sleep 10
pss_closed=$(pss_mb "$quobe")
# It quits as its Quit does and holds the data folder until it has ended: the runner needs it.
kill "$quobe"
wait "$quobe" 2>/dev/null || true

# The main window during a drive at real speed, on each of its pages: linked, in a data folder of
# its own, to a stand-in of the web service whose summary has the map, so that the Live page shows
# everything a status push moves (the progress bar, the figures and the map strip).
mkfifo "$work/service.in"
node "$root/bench/desktop-window.mjs" serve <"$work/service.in" >"$work/service.out" &
pids+=($!)
exec 9>"$work/service.in"   # the service ends when this closes, with the script
until [ -s "$work/service.out" ]; do sleep 0.05; done
linked=$work/linked
mkdir -p "$linked/app.quobe.tracker"
cp "$XDG_DATA_HOME/app.quobe.tracker/prefs.json" "$linked/app.quobe.tracker/"
printf '{"token":"bench-t0ken","driver_name":"Bench Driver"}' >"$linked/app.quobe.tracker/auth.json"
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
XDG_DATA_HOME=$linked QUOBE_API_URL=$(head -1 "$work/service.out") QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$port \
  "$program" >"$work/linked.log" 2>&1 &
quobe=$!
pids+=($quobe)
until [ -n "$(main_window)" ]; do sleep 0.1; done
"$drive" --shm "$QUOBE_TELEMETRY_SHM" --speedup 1 --km 50 >/dev/null 2>&1 &
player=$!
pids+=($player)
page_rows=()
for page in "Live job" History Settings; do
  node "$root/bench/desktop-window.mjs" show "$port" "$page"
  sleep 10
  read -r cpu wake pre <<<"$(activity "$quobe")"
  page_rows+=("| CPU, scripted drive, main window on $page | ${cpu} % | |"
              "| wake-ups, scripted drive, main window on $page | $(wakes "$wake" "$pre") | |")
done
kill "$player" "$quobe"
wait "$player" "$quobe" 2>/dev/null || true
fi

# --- the headless runner, on the same machine ---
"$headless" --quiet >/dev/null 2>&1 &
runner=$!
pids+=($runner)
sleep 10
pss_headless=$(pss_mb "$runner")
read -r cpu_h_idle wake_h_idle pre_h_idle <<<"$(activity "$runner")"
read -r cpu_h_shm wake_h_shm pre_h_shm <<<"$(while_others_make_objects "$runner")"
read -r cpu_h_drive wake_h_drive pre_h_drive <<<"$(while_driving "$runner")"
kill "$runner" 2>/dev/null || true

cpu_model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu_model, $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); ${window_s} s per CPU figure"
echo
if [ "$only" = headless ]; then
  echo "| what | quobe-headless |"
  echo "|---|---|"
  echo "| PSS | ${pss_headless} MB |"
  echo "| CPU, no game | ${cpu_h_idle} % |"
  echo "| wake-ups, no game | $(wakes "$wake_h_idle" "$pre_h_idle") |"
  echo "| CPU, no game, another program making 20 objects a second in /dev/shm | ${cpu_h_shm} % |"
  echo "| wake-ups, the same | $(wakes "$wake_h_shm" "$pre_h_shm") |"
  echo "| CPU, scripted drive | ${cpu_h_drive} % |"
  echo "| wake-ups, scripted drive | $(wakes "$wake_h_drive" "$pre_h_drive") |"
  exit 0
fi
echo "| what | quobe | quobe-headless |"
echo "|---|---|---|"
printf '%s |
' "${start_rows[@]}"
echo "| first tray panel after --autostart: click on the icon to its page on the screen | ${panel_ms} ms | |"
echo "| PSS before that click, and 10 s after it | ${panel_pss_before} MB, ${panel_pss_after} MB | |"
echo "| first main window after --autostart: \"Open Quobe\" in the icon's menu to its page on the screen | ${main_ms} ms | |"
echo "| PSS before that click, and 10 s after it | ${main_pss_before} MB, ${main_pss_after} MB | |"
echo "| PSS, in the tray (--autostart, no window opened) | ${pss_tray} MB | ${pss_headless} MB |"
echo "| PSS, main window open | ${pss_open} MB | |"
echo "| PSS, main window closed to the tray | ${pss_closed} MB | |"
echo "| CPU, no game | ${cpu_idle} % | ${cpu_h_idle} % |"
echo "| wake-ups, no game | $(wakes "$wake_idle" "$pre_idle") | $(wakes "$wake_h_idle" "$pre_h_idle") |"
echo "| CPU, no game, another program making 20 objects a second in /dev/shm | ${cpu_shm} % | ${cpu_h_shm} % |"
echo "| wake-ups, the same | $(wakes "$wake_shm" "$pre_shm") | $(wakes "$wake_h_shm" "$pre_h_shm") |"
echo "| CPU, scripted drive | ${cpu_drive} % | ${cpu_h_drive} % |"
echo "| wake-ups, scripted drive | $(wakes "$wake_drive" "$pre_drive") | $(wakes "$wake_h_drive" "$pre_h_drive") |"
echo "| CPU, main window open, no game | ${cpu_open} % | |"
echo "| wake-ups, main window open, no game | $(wakes "$wake_open" "$pre_open") | |"
printf '%s\n' "${page_rows[@]}"
echo "Starts to the tray icon, ms: quobe ${quobe_starts[*]}; bare Qt program ${floor_starts[*]}"
