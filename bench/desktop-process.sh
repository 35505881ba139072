#!/usr/bin/env bash
# The whole tracker program measured as it runs: time from start to the tray icon, memory (PSS of
# the program and its web engine processes) in the tray, with the main window open and after it
# was closed to the tray, and CPU and wake-ups per second without a game and during a scripted
# drive; then the same for the headless runner. Runs on a virtual screen of its own with a window
# manager and a tray host, in a throw-away data folder, and prints a Markdown table.
#
#   bench/desktop-process.sh [build folder]      (default build/release; `make bench-desktop`)
#   bench/desktop-process.sh [build folder] headless   (only the headless runner's column)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
only=${2:-}
program=$build/bin/quobe
headless=$build/tools/headless/quobe-headless
drive=$build/tools/drive/quobe-drive
window_s=${QUOBE_BENCH_SECONDS:-30}
needed=("$headless" "$drive")
[ "$only" = headless ] || needed+=("$program")
for f in "${needed[@]}"; do
  [ -x "$f" ] || { echo "bench: $f is missing; build it first (make bench-desktop does)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quobe-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break; sleep 0.05; done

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
# CPU ticks and context switches (each a wake-up) of all threads of the tree.
counters() {
  local ticks=0 switches=0 p t s
  for p in $(tree_of "$1"); do
    for t in /proc/$p/task/*; do
      s=$(awk '{print $14 + $15}' "$t/stat" 2>/dev/null || echo 0)
      ticks=$((ticks + s))
      s=$(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null || echo 0)
      switches=$((switches + s))
    done
  done
  echo "$ticks $switches"
}
# "<cpu %> <wake-ups/s>" over window_s seconds.
activity() {
  local before after hz
  hz=$(getconf CLK_TCK)
  read -r -a before <<<"$(counters "$1")"
  sleep "$window_s"
  read -r -a after <<<"$(counters "$1")"
  awk -v t=$((after[0] - before[0])) -v s=$((after[1] - before[1])) -v hz="$hz" -v w="$window_s" \
    'BEGIN { printf "%.2f %.1f", 100 * t / hz / w, s / w }'
}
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
now_ms() { date +%s%3N; }
main_window() { xdotool search --onlyvisible --name '^Quobe$' 2>/dev/null | head -1; }

# --- the program ---
if [ "$only" != headless ]; then
start=$(now_ms)
"$program" --autostart >"$work/quobe.log" 2>&1 &
quobe=$!
pids+=($quobe)
until xdotool search --onlyvisible --class quobe >/dev/null 2>&1; do sleep 0.01; done
tray_ms=$(( $(now_ms) - start ))
sleep 10
pss_tray=$(pss_mb "$quobe")
read -r cpu_idle wake_idle <<<"$(activity "$quobe")"

read -r cpu_drive wake_drive <<<"$(while_driving "$quobe")"

"$program" >/dev/null 2>&1   # a later launch: the running copy shows its main window
until [ -n "$(main_window)" ]; do sleep 0.1; done
sleep 10
pss_open=$(pss_mb "$quobe")
read -r cpu_open wake_open <<<"$(activity "$quobe")"
wmctrl -i -c "$(main_window)"
while [ -n "$(main_window)" ]; do sleep 0.1; done
sleep 10
pss_closed=$(pss_mb "$quobe")
# It quits as its Quit does and holds the data folder until it has ended: the runner needs it.
kill "$quobe"
wait "$quobe" 2>/dev/null || true
fi

# --- the headless runner, on the same machine ---
"$headless" --quiet >/dev/null 2>&1 &
runner=$!
pids+=($runner)
sleep 10
pss_headless=$(pss_mb "$runner")
read -r cpu_h_idle wake_h_idle <<<"$(activity "$runner")"
read -r cpu_h_drive wake_h_drive <<<"$(while_driving "$runner")"
kill "$runner" 2>/dev/null || true

cpu_model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu_model, $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); ${window_s} s per CPU figure"
echo
if [ "$only" = headless ]; then
  echo "| what | quobe-headless |"
  echo "|---|---|"
  echo "| PSS | ${pss_headless} MB |"
  echo "| CPU, no game | ${cpu_h_idle} % |"
  echo "| wake-ups, no game | ${wake_h_idle}/s |"
  echo "| CPU, scripted drive | ${cpu_h_drive} % |"
  echo "| wake-ups, scripted drive | ${wake_h_drive}/s |"
  exit 0
fi
echo "| what | quobe | quobe-headless |"
echo "|---|---|---|"
echo "| start to tray icon | ${tray_ms} ms | |"
echo "| PSS, in the tray (--autostart, no window opened) | ${pss_tray} MB | ${pss_headless} MB |"
echo "| PSS, main window open | ${pss_open} MB | |"
echo "| PSS, main window closed to the tray | ${pss_closed} MB | |"
echo "| CPU, no game | ${cpu_idle} % | ${cpu_h_idle} % |"
echo "| wake-ups, no game | ${wake_idle}/s | ${wake_h_idle}/s |"
echo "| CPU, scripted drive | ${cpu_drive} % | ${cpu_h_drive} % |"
echo "| wake-ups, scripted drive | ${wake_drive}/s | ${wake_h_drive}/s |"
echo "| CPU, main window open, no game | ${cpu_open} % | |"
echo "| wake-ups, main window open, no game | ${wake_open}/s | |"
