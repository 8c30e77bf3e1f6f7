#!/usr/bin/env bash
# A private PulseAudio server for tests, the demo and the benchmark:
#   sound_server.sh start DIR   start it in DIR (made 0700): a null sink
#                               "null" as the default output, anonymous
#                               access through DIR/run/pulse/native only
#   sound_server.sh stop DIR    stop it and remove DIR
# Clients reach it with PULSE_SERVER=unix:DIR/run/pulse/native. Nothing is
# shared with the user's own server or with other test runs: every run has
# its own DIR, and -n keeps no state (every start is at 100 %).
set -euo pipefail

command=${1:-}
dir=${2:-}
if [ -z "$command" ] || [ -z "$dir" ]; then
  echo "usage: sound_server.sh start|stop DIR" >&2
  exit 2
fi

pid_file=$dir/run/pulse/pid

# The daemon's parent is init, which may reap it only seconds later: a
# zombie counts as ended.
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_server() {
  if [ -f "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file" 2>/dev/null || true)
    if [ -n "$pid" ] && running "$pid"; then
      # A stopped server (a test may leave one) must be continued to end.
      kill -CONT "$pid" 2>/dev/null || true
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 100); do
        running "$pid" || return 0
        sleep 0.05
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
}

case $command in
  start)
    stop_server
    rm -rf "$dir"
    mkdir -p -m 700 "$dir" "$dir/run" "$dir/home"
    # Without a display the server cannot start a session bus of its own,
    # which would outlive it. It warns that it runs as root: expected here.
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" \
      pulseaudio -n --daemonize=yes \
      --exit-idle-time=-1 --use-pid-file=yes --log-target=file:"$dir/server.log" \
      --load="module-null-sink sink_name=null" \
      --load="module-native-protocol-unix auth-anonymous=1" 2>/dev/null
    for _ in $(seq 100); do
      if PULSE_SERVER=unix:$dir/run/pulse/native pactl info >/dev/null 2>&1; then
        exit 0
      fi
      sleep 0.05
    done
    echo "sound_server.sh: the server in $dir did not answer; see $dir/server.log" >&2
    exit 1
    ;;
  stop)
    stop_server
    rm -rf "$dir"
    ;;
  *)
    echo "usage: sound_server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
