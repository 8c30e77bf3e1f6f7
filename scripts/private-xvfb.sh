#!/usr/bin/env bash
# A private Xvfb (CTest fixtures, the demo): `start DIR` brings one up on a free
# display number (the server picks it: -displayfd) and writes the display
# name to DIR/display; `stop DIR` ends that server and removes DIR.
set -euo pipefail

action=${1:?usage: private-xvfb.sh start|stop DIR}
dir=${2:?usage: private-xvfb.sh start|stop DIR}

server_pid() {
  local pid
  pid=$(cat "$dir/pid" 2>/dev/null) || return 1
  # Only our own server: the pid may have been reused since.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ] || return 1
  echo "$pid"
}

case $action in
  start)
    if pid=$(server_pid); then
      kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    # -noreset: tests connect and disconnect all the time; a server that
    # resets when its last client leaves would vanish under them.
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 \
      3>"$dir/display-number" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 200); do
      if [ -s "$dir/display-number" ]; then
        break
      fi
      sleep 0.05
    done
    number=$(tr -d '[:space:]' <"$dir/display-number")
    if [ -z "$number" ]; then
      echo "private-xvfb: Xvfb did not start; its log:" >&2
      cat "$dir/xvfb.log" >&2
      exit 1
    fi
    echo ":$number" >"$dir/display"
    echo "private-xvfb: Xvfb on :$number (pid $(cat "$dir/pid"))"
    ;;
  stop)
    if pid=$(server_pid); then
      kill "$pid"
      # Gone, or a zombie waiting for init: either way it serves no more.
      for _ in $(seq 1 100); do
        state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || break
        [ "$state" = Z ] && break
        sleep 0.05
      done
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: private-xvfb.sh start|stop DIR" >&2
    exit 2
    ;;
esac
