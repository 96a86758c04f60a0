# A desktop of a run's own, for scripts that drive the real program:
# an X server on a free display number and a window manager.
# Sourced, not run. Each started process's id goes into the array `pids`
# (the caller kills them at its end).
#   start_desktop WIDTHxHEIGHT LOG_DIR   sets DISPLAY
#   key_window CAPTION_PATTERN           a visible window's id, or nothing
#   frame_of WINDOW_ID                   "X Y W H" of the window with the
#                                        window manager's frame around it
#   stop_started                         ends every process in `pids`, the
#                                        last started first

# A desktop session runs in a UTF-8 locale; the root shell of a fresh
# system has none (C, ASCII). There Qt writes a window's WM_NAME, the
# caption xdotool matches, with its Chinese characters lost, and no window
# would be found by its caption. What is started on this desktop gets a
# UTF-8 locale when the caller's is not one.
[[ $(locale charmap 2>/dev/null) == UTF-8 ]] || export LC_ALL=C.UTF-8

start_desktop() {
  local size=$1 logs display="" xvfb wm try
  logs=$(cd "$2" && pwd)
  # The server chooses a free display number itself and writes it once it
  # takes connections: no race with another run starting a server.
  : >"$logs/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do
    display=$(head -n 1 "$logs/display" 2>/dev/null || true)
    [[ -n "$display" ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$display" ]] || { echo "no X server could be started" >&2; cat "$logs/xvfb.log" >&2; kill "$xvfb" 2>/dev/null; return 1; }
  pids+=("$xvfb")
  display=":$display"
  export DISPLAY=$display
  # The server answers before anything is started on it. (The loops below
  # wait for an event: the bound is only there so that a run never hangs.)
  for _ in $(seq 600); do
    xprop -root >/dev/null 2>&1 && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  xprop -root >/dev/null 2>&1 || { echo "the X server $display does not answer" >&2; cat "$logs/xvfb.log" >&2; return 1; }
  # Frames, placement and focus are the window manager's, as on a desktop.
  # A window manager that ends without taking the screen (on a loaded
  # machine openbox has failed to open a display that answered) is said,
  # and started again.
  mkdir -p "$logs/wm-home"
  for try in 1 2 3; do
    HOME="$logs/wm-home" openbox --sm-disable >"$logs/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 600); do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        pids+=("$wm")
        return 0
      fi
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
    echo "the window manager did not start on $display (try $try): $(tail -n 1 "$logs/openbox.log")" >&2
  done
  return 1
}

key_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}

frame_of() {
  # The window manager's frame is the client's ancestor just below the
  # root; its geometry (border included) is what the screen shows.
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  for _ in $(seq 10); do
    parent=$(xwininfo -tree -id "$id" | awk '/Parent window id:/ {print $4}')
    [[ -z "$parent" || "$parent" == "$root" ]] && break
    id=$parent
  done
  xwininfo -id "$id" | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} /Border width:/ {b=$NF}
    END {print x - b, y - b, w + 2 * b, h + 2 * b}'
}

# One that has not ended a few seconds after SIGTERM (openbox, now and
# then, keeps running) gets SIGKILL, so a run never waits on it.
ended() { [[ ! -e /proc/$1 ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]; }
stop_started() {
  local i p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || true
    for _ in $(seq 50); do ended "$p" && break; sleep 0.1; done
    ended "$p" || kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  pids=()
}
