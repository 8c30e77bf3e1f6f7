#!/usr/bin/env bash
# The Palmkey demo: ZanDriverSrv against a simulated Palmkey, with two
# listeners playing the whiteboard programs' relay windows. Keys typed here
# become device reports; what each relay receives is printed with the time.
#
# Everything runs in a private folder (runtime folder, HOME, a copy of the
# service beside a demo document) that is removed at the end; every process
# started here is ended on exit or Ctrl-C.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
bin=${ZAN_BUILD_BIN:-$repo/build/bin}
for program in ZanDriverSrv zanmsg palmkey-sim; do
  if [ ! -x "$bin/$program" ]; then
    echo "run-demo: $bin/$program is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/palmkey-demo.XXXXXX)
chmod 700 "$work"
mkdir -m 700 "$work/run" "$work/home" "$work/program" "$work/Lesson tools"

# The service shows its popups and runs its actions on your display, if there
# is one. The private runtime folder and HOME below would hide the display's
# socket and key from it, so name both in full first.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
  else
    unset WAYLAND_DISPLAY
  fi
fi
if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
unset XDG_CONFIG_HOME

# The service reads the document next to its program file (root counts as an
# administrator), so the demo runs a copy beside a document whose
# combination keys post host commands and run local actions. The program of
# combination key 6 only says that it ran.
cp "$bin/ZanDriverSrv" "$work/program/"
demo_program="$work/Lesson tools/board tool"
printf '#!/bin/sh\necho "board tool ran, started by the service" >>"%s"\n' "$work/program.log" \
  >"$demo_program"
chmod 755 "$demo_program"
sed "s|@DEMO_PROGRAM@|$demo_program|" "$repo/tools/demo/demo-Palmkey.xml" \
  >"$work/program/Palmkey.xml"
# The settings dialog edits the same copy and tells this service to reload.
if [ -x "$bin/ZanCustomBtn" ]; then
  cp "$bin/ZanCustomBtn" "$work/program/"
fi
# The pictures of the popup and the settings dialog, where the build has
# them, beside the document.
if [ -d "$bin/images" ]; then
  cp -r "$bin/images" "$work/program/"
fi

relay_pids=()
settings_pids=()
sim_pid=
sound_dir=
xvfb_started=
cleanup() {
  trap - EXIT INT TERM
  # After Ctrl-C the simulator may already be gone: a write to its input
  # must not end this script before the folder is removed.
  trap '' PIPE
  if [ -n "$sim_pid" ]; then
    echo quit >&3 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  for pid in "${relay_pids[@]}" "${settings_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$sound_dir" ]; then
    "$repo/tests/audio/sound_server.sh" stop "$sound_dir" || true
  fi
  # A calculator the demo's combination key started runs in the private
  # display; ending the display ends it.
  if [ -n "$xvfb_started" ]; then
    "$repo/scripts/private-xvfb.sh" stop "$work/x11" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo; exit 130' INT TERM

stamp() { date +%H:%M:%S.%3N; }

# One relay window: prints "<time>  <host>  message M  wParam W  lParam L".
start_relay() {
  local class=$1 title=$2 host=$3
  "$bin/zanmsg" listen "$class" "$title" 2>/dev/null > >(
    while read -r message wparam lparam; do
      printf '%s  %-7s received message %s  wParam %s  lParam %s\n' \
        "$(stamp)" "$host" "$message" "$wparam" "$lparam"
    done
  ) &
  relay_pids+=($!)
}

wait_for_window() {
  local tries=0
  until "$bin/zanmsg" find "$1" "$2" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "run-demo: window $1/$2 did not appear" >&2
      exit 1
    fi
    sleep 0.05
  done
}

# A sound server of the demo's own (a null sink: nothing is heard), so that
# the volume keys have something to step; the user's own server, if any, is
# left alone. Without it the keys find no mixer either: beside the simulated
# device, ALSA's default control is the sound server's (see palmkey-sim
# --help). A watcher prints the output's volume whenever it changes.
start_sound_server() {
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    sound_note="no sound server here (pulseaudio is not installed): c1/c2 change nothing and ask for a popup showing 0"
    return
  fi
  sound_dir=$work/sound
  if ! "$repo/tests/audio/sound_server.sh" start "$sound_dir"; then
    sound_dir=
    sound_note="the demo's sound server did not start: c1/c2 change nothing and ask for a popup showing 0"
    return
  fi
  export PULSE_SERVER=unix:$sound_dir/run/pulse/native
  pactl set-sink-volume @DEFAULT_SINK@ 50%
  sound_note="a sound server of the demo's own (null sink) answers: c1/c2 step its volume, now 50 %"
  # pactl is the job itself, so that ending it ends the watcher.
  pactl subscribe 2>/dev/null > >(
    while read -r event; do
      case $event in
        *"'change' on sink"*)
          printf '%s  sound   output volume %s\n' "$(stamp)" \
            "$(pactl get-sink-volume @DEFAULT_SINK@ | grep -o '[0-9]*%' | head -1)" ;;
      esac
    done
  ) &
  relay_pids+=($!)
}

start_sound_server

# Without a display of yours, a private X display gives the calculator and
# the synthesised keys (when /dev/uinput cannot be opened) somewhere to go;
# nobody sees the popups there.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  display_note="popups, the calculator and synthesised keys show on your display"
elif command -v Xvfb >/dev/null && "$repo/scripts/private-xvfb.sh" start "$work/x11" >/dev/null; then
  xvfb_started=1
  DISPLAY=$(cat "$work/x11/display")
  export DISPLAY
  display_note="none of yours: popups and the calculator go to a private X display nobody sees"
else
  display_note="none: the service runs headless and shows no popups"
fi

# What the program of combination key 6 writes.
touch "$work/program.log"
tail -n 0 -F "$work/program.log" 2>/dev/null > >(
  while read -r line; do printf '%s  program %s\n' "$(stamp)" "$line"; done
) &
relay_pids+=($!)

open_settings() {
  if [ -z "${DISPLAY:-}" ] || [ -n "$xvfb_started" ] || [ ! -x "$work/program/ZanCustomBtn" ]; then
    echo "  the settings dialog needs an X display of yours (DISPLAY) and a built ZanCustomBtn"
    return
  fi
  QT_QPA_PLATFORM=xcb "$work/program/ZanCustomBtn" >/dev/null 2>&1 &
  settings_pids+=($!)
}

start_relay TfrmForward Vellum Vellum
start_relay TfrmTadpoleForward ZanTadpoleResend Tadpole
wait_for_window TfrmForward Vellum
wait_for_window TfrmTadpoleForward ZanTadpoleResend

mkfifo "$work/sim-input"
# The service's log (its standard error) is shown with the time, as
# "service"; every synthesised key, launch and toggle leaves a line there.
# Standard error is redirected first, so that its reader writes to the
# terminal and not into the device's reader.
"$bin/palmkey-sim" -- "$work/program/ZanDriverSrv" < "$work/sim-input" 2> >(
  while read -r line; do printf '%s  service %s\n' "$(stamp)" "${line#ZanDriverSrv: }"; done
) > >(
  while read -r line; do printf '%s  device  %s\n' "$(stamp)" "$line"; done
) &
sim_pid=$!
exec 3>"$work/sim-input"
wait_for_window '#32770' ZanDriverSrv

cat <<'BANNER'

  Palmkey demo: ZanDriverSrv is running against a simulated Palmkey.
  Two listeners play the whiteboard programs' relay windows (Vellum, Tadpole).

    1 .. 8     press click key 1..8 (twice within 500 ms, e.g. "3 3", is a double press;
               "8 8" is a right click)
    c1 .. c8   press combination key 1..8:
                 c8 posts command 39       c7 calculator on / off
                 c6 starts "board tool"    c5 screen copy (print-screen key)
                 c4 host print (57)        c3 mute key
                 c2, c1 volume down / up
    v / x      ask the service for its volume-up / screen-copy popup (message 2428)
    s          open the settings dialog ZanCustomBtn (needs a display of yours):
               give key 7 "上一页", OK; then c1 posts 39 instead of volume up
    u / p      unplug / plug the device
    q          quit (Ctrl-C works too)

  The service opens the device on its first poll, about a second after start.
  Its log lines ("service") say what each local action did. Synthesised keys
  and clicks go to this machine's desktop when /dev/uinput can be opened,
  otherwise to the display named below.
BANNER
echo "  Sound: $sound_note"
echo "  Display: $display_note"
echo

while read -r -p "> " -a words; do
  for word in "${words[@]}"; do
    case $word in
      [1-8]) echo "press $word" >&3 ;;
      c[1-8]) echo "combo ${word#c}" >&3 ;;
      v) "$bin/zanmsg" post '#32770' ZanDriverSrv 2428 0 1 ;;
      x) "$bin/zanmsg" post '#32770' ZanDriverSrv 2428 0 5 ;;
      u) echo unplug >&3 ;;
      p) echo plug >&3 ;;
      s) open_settings ;;
      q) exit 0 ;;
      *) echo "  keys: 1..8, c1..c8, v, x, s, u, p, q" ;;
    esac
    # The simulated node does not keep report boundaries: pace the reports.
    sleep 0.05
  done
  sleep 0.7
done
