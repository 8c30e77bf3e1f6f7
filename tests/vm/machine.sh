#!/usr/bin/env bash
# The real-kernel test machine: Debian's kernel under QEMU software
# emulation, a busybox initramfs, the host's root read-only over 9p, so the
# build tree's programs run inside unchanged.
#
#   machine.sh boot STATE_DIR             start the machine, wait until it takes requests
#   machine.sh run STATE_DIR SECONDS PROGRAM [ARG...]
#                                         run PROGRAM inside (cwd as here), stop it after
#                                         SECONDS, print its output, exit with its status
#   machine.sh stop STATE_DIR             power the machine off
#
# STATE_DIR holds everything of one machine: console.log (the guest's
# console, kept for reading after a failure), qemu.pid, the initramfs and
# the exchange folder shared with the guest (see guest/agent.sh).
#
# Exit status 77 means skipped: QEMU, a kernel with its modules, a static
# busybox or udev is missing, or QEMU cannot start. ZAN_VM_REQUIRED=1 turns
# that into a failure, for machines where the tests must run.
# ZAN_VM_BOOT_TIMEOUT (seconds, default 240) bounds the wait for the boot.
set -euo pipefail

readonly SKIPPED=77
GUEST_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/guest"
readonly GUEST_DIR
readonly MODULES=(uhid uinput evdev hid-generic 9p 9pnet_virtio virtio_pci overlay)
# Generous: software emulation on a loaded machine boots several times
# slower than on an idle one.
readonly BOOT_TIMEOUT_S=${ZAN_VM_BOOT_TIMEOUT:-240}
readonly MEMORY_MB=768

say() { echo "zan-vm: $*" >&2; }

qemu_pid() {
    local state=$1 pid
    pid=$(cat "$state/qemu.pid" 2>/dev/null) || return 1
    # The id may have been reused since: only a QEMU serving this state
    # folder counts.
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -F -- "$state/exchange" >/dev/null || return 1
    echo "$pid"
}

console_tail() {
    local state=$1
    if [ -s "$state/console.log" ]; then
        say "last lines of the guest console ($state/console.log):"
        tail -n 40 "$state/console.log" >&2
    fi
}

kill_machine() {
    local state=$1 pid
    pid=$(qemu_pid "$state") || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        [ -d "/proc/$pid" ] || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

unavailable() {
    echo "$*" >"$STATE/unavailable"
    say "VM tests skipped: $*"
    if [ "${ZAN_VM_REQUIRED:-0}" = 1 ]; then
        say "ZAN_VM_REQUIRED=1: failing instead"
        exit 1
    fi
    exit "$SKIPPED"
}

# The newest installed kernel that has its modules; the running kernel
# (the container's) is of no use.
find_kernel() {
    local image version
    for image in $(printf '%s\n' /boot/vmlinuz-* | sort -V -r); do
        version=${image#/boot/vmlinuz-}
        if [ -r "$image" ] && [ -e "/lib/modules/$version/modules.dep" ]; then
            echo "$version"
            return 0
        fi
    done
    return 1
}

find_udevd() {
    local udevd
    for udevd in /lib/systemd/systemd-udevd /usr/lib/systemd/systemd-udevd; do
        [ -x "$udevd" ] && return 0
    done
    return 1
}

check_prerequisites() {
    command -v qemu-system-x86_64 >/dev/null ||
        unavailable "qemu-system-x86_64 is not installed (apt-get install qemu-system-x86)"
    if ! KERNEL_VERSION=$(find_kernel); then
        if compgen -G '/boot/vmlinuz-*' >/dev/null; then
            unavailable "no kernel image in /boot is readable with its modules in /lib/modules (Debian's images are readable by root only)"
        fi
        unavailable "no kernel with modules in /boot and /lib/modules (apt-get install linux-image-amd64)"
    fi
    if [ ! -x /bin/busybox ] || LC_ALL=C readelf -l /bin/busybox 2>/dev/null | grep interpreter >/dev/null; then
        unavailable "no static /bin/busybox (apt-get install busybox-static)"
    fi
    command -v cpio >/dev/null || unavailable "cpio is not installed (apt-get install cpio)"
    # Users' PATH often leaves out the sbin folders.
    MODPROBE=$(PATH="$PATH:/usr/sbin:/sbin" command -v modprobe) ||
        unavailable "modprobe is not installed (apt-get install kmod)"
    find_udevd || unavailable "systemd-udevd is not installed (apt-get install udev)"
}

# Copies a module into the initramfs, unpacked: busybox's insmod reads
# plain modules only.
add_module() {
    local source=$1 target_dir=$2 name
    name=$(basename "$source")
    case "$source" in
        *.ko.xz) name=${name%.xz}; xz -dc "$source" >"$target_dir/$name" ;;
        *.ko.zst) name=${name%.zst}; zstd -qdc "$source" >"$target_dir/$name" ;;
        *.ko.gz) name=${name%.gz}; gzip -dc "$source" >"$target_dir/$name" ;;
        *) cp "$source" "$target_dir/$name" ;;
    esac
    echo "$name"
}

build_initramfs() {
    local root="$STATE/initramfs" module path
    mkdir -p "$root/bin" "$root/modules"
    cp /bin/busybox "$root/bin/busybox"
    cp "$GUEST_DIR/init" "$root/init"
    printf '%s' "$GUEST_DIR/agent.sh" >"$root/agent-path"
    # --show-depends lists each module's dependencies first and says
    # "builtin" for parts of the kernel itself.
    for module in "${MODULES[@]}"; do
        "$MODPROBE" -S "$KERNEL_VERSION" --show-depends "$module" ||
            unavailable "kernel $KERNEL_VERSION has no module $module"
    done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r path; do
        add_module "$path" "$root/modules"
    done >"$root/modules/order"
    (cd "$root" && find . | LC_ALL=C sort | cpio --quiet -o -H newc) >"$STATE/initramfs.cpio"
}

start_qemu() {
    local output
    # -daemonize returns once QEMU runs; what it says before that is the
    # reason it could not start. Speculation barriers cost much under
    # emulation and protect nothing in a machine that lives for one run.
    if ! output=$(qemu-system-x86_64 \
        -machine pc,accel=tcg -cpu max -smp 1 -m "$MEMORY_MB" \
        -nodefaults -no-user-config -display none -no-reboot \
        -serial "file:$STATE/console.log" \
        -kernel "/boot/vmlinuz-$KERNEL_VERSION" -initrd "$STATE/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 quiet mitigations=off rdinit=/init" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$STATE/exchange,mount_tag=exchange,security_model=none,multidevs=remap" \
        -daemonize -pidfile "$STATE/qemu.pid" 2>&1); then
        unavailable "QEMU cannot start: $output"
    fi
}

wait_until_ready() {
    local deadline=$((SECONDS + BOOT_TIMEOUT_S))
    while [ ! -e "$STATE/exchange/ready" ]; do
        if ! qemu_pid "$STATE" >/dev/null; then
            say "the machine stopped while booting"
            console_tail "$STATE"
            exit 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            say "the machine did not come up within ${BOOT_TIMEOUT_S} s"
            console_tail "$STATE"
            kill_machine "$STATE"
            exit 1
        fi
        sleep 0.2
    done
}

boot() {
    # A machine of an interrupted earlier run goes first.
    kill_machine "$STATE"
    rm -rf "$STATE"
    mkdir -p "$STATE/exchange/requests" "$STATE/exchange/results"
    check_prerequisites
    build_initramfs
    local started=$SECONDS
    start_qemu
    wait_until_ready
    say "kernel $(cat "$STATE/exchange/ready") up in $((SECONDS - started)) s; console: $STATE/console.log"
}

# Single quotes for the guest's shell; a quote inside becomes '\''.
quote() {
    local text=${1//\'/\'\\\'\'}
    printf "'%s'" "$text"
}

run() {
    [ $# -ge 2 ] || { say "usage: machine.sh run STATE_DIR SECONDS PROGRAM [ARG...]"; exit 2; }
    local limit_s=$1
    shift
    if [ -e "$STATE/unavailable" ]; then
        say "VM test skipped: $(cat "$STATE/unavailable")"
        [ "${ZAN_VM_REQUIRED:-0}" = 1 ] && exit 1
        exit "$SKIPPED"
    fi
    if ! qemu_pid "$STATE" >/dev/null; then
        say "the machine is not running (its boot failed or it stopped)"
        console_tail "$STATE"
        exit 1
    fi
    local id="$$-$RANDOM" argument command
    command="cd $(quote "$PWD") || exit 126"$'\n'"exec timeout -k 5 $limit_s"
    for argument in "$@"; do
        command+=" $(quote "$argument")"
    done
    printf '%s\n' "$command" >"$STATE/exchange/requests/.$id"
    mv "$STATE/exchange/requests/.$id" "$STATE/exchange/requests/$id.sh"

    local result="$STATE/exchange/results/$id" deadline=$((SECONDS + limit_s + 60))
    while [ ! -e "$result.status" ]; do
        if ! qemu_pid "$STATE" >/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            cat "$result.log" 2>/dev/null || true
            say "no result from the machine for $*"
            console_tail "$STATE"
            exit 1
        fi
        sleep 0.1
    done
    cat "$result.log"
    local status
    status=$(cat "$result.status")
    rm -f "$result.log" "$result.status"
    [ "$status" = 124 ] && say "$1 did not end within $limit_s s inside the machine"
    exit "$status"
}

stop() {
    local pid
    pid=$(qemu_pid "$STATE") || return 0
    touch "$STATE/exchange/stop"
    for _ in $(seq 100); do
        [ -d "/proc/$pid" ] || return 0
        sleep 0.1
    done
    say "the machine did not power off; killing it"
    kill_machine "$STATE"
}

[ $# -ge 2 ] || { say "usage: machine.sh boot|run|stop STATE_DIR ..."; exit 2; }
verb=$1
STATE=$(realpath -m "$2")
shift 2
case "$verb" in
    boot) boot ;;
    run) run "$@" ;;
    stop) stop ;;
    *) say "unknown verb $verb"; exit 2 ;;
esac
