#!/bin/sh
# The test machine's first process once the host's root is mounted: starts
# udev, then runs the host's requests one at a time until told to stop.
#
# Exchange folder (shared with the host, argument 1):
#   ready               written once requests are taken
#   requests/ID.sh      a request: a shell script, written by the host
#                       (renamed into place, so never seen half-written)
#   results/ID.log      its standard output and error
#   results/ID.status   its exit status, written last
#   stop                the host asks the machine to power off
# Each request runs in a session of its own with a fresh HOME, TMPDIR and
# XDG_RUNTIME_DIR; whatever it leaves running is killed when it ends, so
# the next request starts on a clean machine.

exchange=$1
# Every command costs a good part of a second of emulated time, so the wait
# for requests is a slow poll without clock reads. A machine left behind by
# an interrupted test run powers itself off after 15 minutes without one.
poll_interval_s=0.5
idle_limit_polls=1800

export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8

power_off() {
    sync
    # The first process must not end before the power-off, or the kernel
    # panics: busybox's forced power-off returns only when it failed.
    /bin/busybox poweroff -f
}

# udevd delivers the kernel's device events as udev notices, which the
# service listens to. The desktop's rules (permissions, seats, hardware
# database look-ups) mean nothing to test programs running as root, and
# under emulation they make udevd fall seconds behind a burst of events:
# it runs with none.
start_udev() {
    for rules in /etc/udev/rules.d /usr/lib/udev/rules.d /usr/local/lib/udev/rules.d; do
        if [ -d "$rules" ]; then
            mount -t tmpfs -o ro,mode=0755 no-rules "$rules"
        fi
    done
    for udevd in /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd; do
        if [ -x "$udevd" ]; then
            "$udevd" --daemon && return 0
        fi
    done
    echo "zan-vm agent: systemd-udevd did not start" >&2
}

run_request() {
    request=$1
    id=${request##*/}
    id=${id%.sh}
    # Short: sockets made below it must fit sun_path.
    scratch=/tmp/r$id
    mkdir -m 0700 "$scratch" "$scratch/home" "$scratch/run"
    HOME="$scratch/home" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/run" \
        setsid sh "$request" >"$exchange/results/$id.log" 2>&1 </dev/null &
    session=$!
    wait "$session"
    status=$?
    pkill -KILL -s "$session" 2>/dev/null
    rm -rf "$scratch" "$request"
    echo "$status" >"$exchange/results/$id.status.new"
    mv "$exchange/results/$id.status.new" "$exchange/results/$id.status"
}

start_udev
mkdir -p "$exchange/results"
uname -r >"$exchange/ready.new"
mv "$exchange/ready.new" "$exchange/ready"

idle_polls=0
while [ ! -e "$exchange/stop" ]; do
    for request in "$exchange"/requests/*.sh; do
        [ -e "$request" ] || continue
        run_request "$request"
        idle_polls=0
    done
    idle_polls=$((idle_polls + 1))
    if [ "$idle_polls" -gt "$idle_limit_polls" ]; then
        echo "zan-vm agent: no request for a long time, powering off" >&2
        break
    fi
    sleep "$poll_interval_s"
done
power_off
