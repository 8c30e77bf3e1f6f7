#!/usr/bin/env bash
# An X session for tests that need a real X server: Xvfb on a display number
# it picks itself (several sessions run on one machine at once), a window
# manager (openbox) and a compositor (xcompmgr, so that window opacity
# shows). Everything lives in FOLDER: logs, process ids, and the file
# `display` with the display's name (":N").
#
#   x_session.sh start FOLDER   returns once the server answers
#   x_session.sh stop FOLDER    ends what start began, by its process ids
#
# Used as a CTest fixture; the tests wait for the window manager and the
# compositor themselves before they rely on them.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop FOLDER" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command=$1
folder=$2

# Waits up to 20 s for a condition given as a command.
wait_for() {
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ $tries -gt 400 ]; then
      return 1
    fi
    sleep 0.05
  done
}

display_written() {
  [ -s "$folder/display.number" ] && grep -q '^[0-9][0-9]*$' "$folder/display.number"
}

# A process that has ended but is not yet reaped (they belong to whoever
# adopted them once start returned) counts as gone.
gone() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# Each .pid file holds "PID NAME": a process number taken since by another
# program is left alone.
stop_session() {
  local pidfile pid name
  for pidfile in "$folder"/*.pid; do
    [ -e "$pidfile" ] || continue
    read -r pid name <"$pidfile"
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && kill "$pid" 2>/dev/null; then
      wait_for gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

start_session() {
  stop_session
  rm -rf "$folder"
  mkdir -p -m 700 "$folder" "$folder/home"

  # -noreset: the server would otherwise reset, and forget the compositor's
  # and window manager's state, whenever its last test client leaves.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$folder/display.number" </dev/null >"$folder/xvfb.log" 2>&1 &
  echo "$! Xvfb" >"$folder/xvfb.pid"
  if ! wait_for display_written; then
    echo "x_session: Xvfb did not start; see $folder/xvfb.log" >&2
    stop_session
    exit 1
  fi
  local display=":$(cat "$folder/display.number")"
  echo "$display" >"$folder/display"

  # Both keep their settings and caches inside the folder.
  HOME=$folder/home XDG_CONFIG_HOME=$folder/home XDG_CACHE_HOME=$folder/home DISPLAY=$display \
    openbox --sm-disable </dev/null >"$folder/openbox.log" 2>&1 &
  echo "$! openbox" >"$folder/openbox.pid"
  HOME=$folder/home DISPLAY=$display xcompmgr </dev/null >"$folder/xcompmgr.log" 2>&1 &
  echo "$! xcompmgr" >"$folder/xcompmgr.pid"
}

case $command in
  start) start_session ;;
  stop) stop_session ;;
  *) usage ;;
esac
