#!/usr/bin/env bash
# A private X server for tests, the demo and the screenshot tools: Xvfb on a
# display number it picks itself (-displayfd: several run on one machine at
# once), with everything in DIR: logs, process ids, and the file `display`
# holding the display's name (":N").
#
#   private-xvfb.sh start DIR [--desktop] [--reset]   returns once the server answers
#   private-xvfb.sh stop DIR                          ends what start began and removes DIR
#
# --desktop adds a window manager (openbox) and a compositor (xcompmgr, so
# that window opacity shows); whoever relies on them waits for them.
# --reset leaves the server as X servers come: it resets whenever its last
# client leaves (for tests of starting on such a server; nothing here
# connects to it).
set -euo pipefail

usage() {
  echo "usage: $0 start DIR [--desktop] [--reset] | stop DIR" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1
dir=$2
shift 2
desktop=
reset=
for option in "$@"; do
  case $option in
    --desktop) desktop=1 ;;
    --reset) reset=1 ;;
    *) usage ;;
  esac
done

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
  [ -s "$dir/display-number" ] && grep -q '^[0-9][0-9]*$' "$dir/display-number"
}

# A process that has ended but is not yet reaped (it belongs to whoever
# adopted it once start returned) serves no more.
gone() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# Each .pid file holds "PID NAME": a process number taken since by another
# program is left alone.
stop_all() {
  local pidfile pid name
  for pidfile in "$dir"/*.pid; do
    [ -e "$pidfile" ] || continue
    read -r pid name <"$pidfile"
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && kill "$pid" 2>/dev/null; then
      wait_for gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

start_all() {
  if [ -d "$dir" ]; then
    stop_all
  fi
  rm -rf "$dir"
  mkdir -p -m 700 "$dir" "$dir/home"

  # -noreset: tests connect and disconnect all the time; a server that resets
  # when its last client leaves would vanish under them, and forget the
  # window manager's and the compositor's state.
  local noreset=-noreset
  if [ -n "$reset" ]; then
    noreset=
  fi
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp $noreset \
    3>"$dir/display-number" </dev/null >"$dir/xvfb.log" 2>&1 &
  echo "$! Xvfb" >"$dir/xvfb.pid"
  if ! wait_for display_written; then
    echo "private-xvfb: Xvfb did not start; its log:" >&2
    cat "$dir/xvfb.log" >&2
    stop_all
    exit 1
  fi
  local display
  display=":$(cat "$dir/display-number")"
  echo "$display" >"$dir/display"

  if [ -n "$desktop" ]; then
    # Both keep their settings and caches inside DIR.
    HOME=$dir/home XDG_CONFIG_HOME=$dir/home XDG_CACHE_HOME=$dir/home DISPLAY=$display \
      openbox --sm-disable </dev/null >"$dir/openbox.log" 2>&1 &
    echo "$! openbox" >"$dir/openbox.pid"
    HOME=$dir/home DISPLAY=$display xcompmgr </dev/null >"$dir/xcompmgr.log" 2>&1 &
    echo "$! xcompmgr" >"$dir/xcompmgr.pid"
  fi
  echo "private-xvfb: Xvfb on $display${desktop:+ with openbox and xcompmgr}${reset:+, resetting when its last client leaves}"
}

case $action in
  start) start_all ;;
  stop)
    if [ -d "$dir" ]; then
      stop_all
    fi
    rm -rf "$dir"
    ;;
  *) usage ;;
esac
