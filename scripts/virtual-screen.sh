# A virtual screen of one's own for the tracker program: Xvfb on a display number that Xvfb finds
# free itself (never one in use), a window manager (openbox) and trayer as the tray host. Sourced
# by scripts/run-desktop and bench/desktop-process.sh.
#
#   pids=()
#   source scripts/virtual-screen.sh
#   start_virtual_screen "$folder" || { echo "$screen_error"; tail "$folder/session.log"; exit 1; }
#   ... DISPLAY names the screen; on the way out, end what runs on it first, then "${pids[@]}",
#   newest first.
#
# Each of them runs in a session of its own (setsid), out of reach of the terminal's Ctrl-C: the
# caller ends them once what runs on the screen has ended, or that would lose its screen under it.

# Waits up to ten seconds for a command to succeed while the process `watched` lives.
until_ready() {
  local watched=$1
  shift
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$watched" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Starts the three in <folder> (which must exist), their output in <folder>/session.log, appends
# their process numbers to the array `pids` and exports DISPLAY. On failure returns 1 and says why
# in `screen_error`; what did start is in `pids` all the same.
start_virtual_screen() {
  local folder=$1 xvfb wm trayer attempt
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" >>"$folder/session.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  if ! until_ready "$xvfb" test -s "$folder/display"; then
    screen_error="the virtual screen (Xvfb) did not start:"
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$folder/display")"

  setsid openbox --sm-disable >>"$folder/session.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  if ! until_ready "$wm" wmctrl -m; then
    screen_error="the window manager (openbox) did not start:"
    return 1
  fi
  # The strut keeps the tray's strip out of the work area, where windows such as the tray panel go.
  # trayer now and then gives up while the screen is still settling: it gets a few tries.
  for attempt in 1 2 3; do
    setsid trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
      --SetPartialStrut true --transparent false >>"$folder/session.log" 2>&1 &
    trayer=$!
    pids+=("$trayer")
    until_ready "$trayer" xdotool search --onlyvisible --class trayer && return 0
    kill "$trayer" 2>/dev/null || true
  done
  screen_error="the tray host (trayer) did not start:"
  return 1
}
