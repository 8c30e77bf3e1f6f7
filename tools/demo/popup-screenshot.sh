#!/usr/bin/env bash
# Takes the README's picture of the notification popup as a user sees it:
# the built service with the delivered document and pictures, on an X
# session of its own (Xvfb, openbox, xcompmgr) with a window in front, and
# a popup of the given kind (default 5, the screen copy). Writes the
# bottom-right corner of the screen to OUT.png.
#
#   tools/demo/popup-screenshot.sh doc/popup.png [KIND]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUT.png [KIND]" >&2
  exit 2
fi
out=$1
kind=${2:-5}
repo=$(cd "$(dirname "$0")/../.." && pwd)
bin=${ZAN_BUILD_BIN:-$repo/build/bin}

work=$(mktemp -d /tmp/palmkey-popup-shot.XXXXXX)
chmod 700 "$work"
mkdir -m 700 "$work/run" "$work/program"
whiteboard=
service=
cleanup() {
  if [ -n "$service" ]; then
    "$bin/zanmsg" post '#32770' ZanDriverSrv 0x0010 2>/dev/null || kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
  fi
  if [ -n "$whiteboard" ]; then
    kill "$whiteboard" 2>/dev/null || true
    wait "$whiteboard" 2>/dev/null || true
  fi
  "$repo/scripts/private-xvfb.sh" stop "$work/x"
  rm -rf "$work"
}
trap cleanup EXIT

"$repo/scripts/private-xvfb.sh" start "$work/x" --desktop >/dev/null
export DISPLAY XDG_RUNTIME_DIR=$work/run
DISPLAY=$(cat "$work/x/display")
cp "$bin/ZanDriverSrv" "$bin/Palmkey.xml" "$work/program/"
if [ -d "$bin/images" ]; then
  cp -r "$bin/images" "$work/program/"
fi

xmessage -name whiteboard -geometry 640x360-0-0 -bg white "  Lesson 7: fractions  " \
  </dev/null >/dev/null 2>&1 &
whiteboard=$!
"$work/program/ZanDriverSrv" </dev/null >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 100); do
  "$bin/zanmsg" find '#32770' ZanDriverSrv >/dev/null 2>&1 && break
  sleep 0.05
done
"$bin/zanmsg" post '#32770' ZanDriverSrv 2428 0 "$kind"
# The first step places the popup after 100 ms; the compositor draws it soon after.
sleep 0.6
import -window root "$work/screen.png"
convert "$work/screen.png" -gravity southeast -crop 680x400+0+0 +repage "$out"
echo "popup-screenshot: wrote $out"
