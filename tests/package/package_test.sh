#!/usr/bin/env bash
# The Debian package as a technician meets it: built from this build tree,
# installed with dpkg into a scratch root, checked file by file, its service
# run from there until its endpoint answers and ended with 0x0010, removed.
#
# Usage: package_test.sh STEP WORK BUILD_DIR
# Steps (CTest runs them as fixtures): build, lintian, install, layout,
# desktop, service, integrator, remove, cleanup. Exit 77 means skipped:
# building needs dpkg-deb; installing with dpkg, and so every step on the
# installed root, needs root too.
set -euo pipefail

step=$1
work=$2
build_dir=$3
deb_dir=$work/deb
# The scratch root lives in /tmp, where another user can reach the
# installed programs even when the build tree lies in a private folder;
# the install step makes it and notes where.
root_note=$work/root-path
root=$(cat "$root_note" 2>/dev/null || echo "$work/no-root")
program_folder=$root/usr/lib/zansoftware
here=$(cd "$(dirname "$0")" && pwd)
# Folders made outside the work folder, removed however the step ends.
sessions=()
trap 'rm -rf "${sessions[@]}"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

require_dpkg_deb() {
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing: the package cannot be built here"
}

require_dpkg_as_root() {
  require_dpkg_deb
  command -v dpkg >/dev/null || skip "dpkg is missing: the package cannot be installed here"
  [ "$(id -u)" -eq 0 ] || skip "installing with dpkg into a scratch root needs root"
}

# Steps on the installed root run where package.install did.
require_installed() {
  require_dpkg_as_root
  [ -d "$program_folder" ] || fail "the package is not installed in $root"
}

package_file() {
  local found=("$deb_dir"/palmkey_*.deb)
  [ -f "${found[0]}" ] || fail "no package in $deb_dir; package.build did not run or failed"
  echo "${found[0]}"
}

# A stand-in udevadm, first on PATH, records each call instead of acting.
fake_udevadm() {
  local bin=$1
  mkdir -p "$bin"
  cat >"$bin/udevadm" <<'SCRIPT'
#!/bin/sh
echo "$*" >>"$(dirname "$0")/udevadm.calls"
SCRIPT
  chmod 755 "$bin/udevadm"
}

# dpkg into a scratch root: its database knows the packages the package
# depends on as the host has them, so a dependency the host cannot meet
# fails the install; maintainer scripts run outside a chroot (the root has
# no shell) with DPKG_ROOT set.
dpkg_root() {
  PATH=$work/fake-bin:$PATH dpkg --root="$root" --force-script-chrootless "$@"
}

step_build() {
  require_dpkg_deb
  step_cleanup
  mkdir -p "$work"
  # Reuses what the build tree holds: no configure, no compile.
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$deb_dir" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
  local deb
  deb=$(package_file)
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for library in libqt6widgets6 libudev1 libtinyxml2 libpulse0 libasound2 libevdev2 libxcb-xtest0; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: shlibdeps did not run"
  done
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  echo "Recommends: $recommends"
  for package in xdg-utils libglib2.0-bin qt6-wayland fonts-wqy-microhei; do
    [[ $recommends == *"$package"* ]] || fail "Recommends lacks $package"
  done
}

step_lintian() {
  require_dpkg_deb
  command -v lintian >/dev/null || skip "lintian is missing"
  lintian --fail-on error "$(package_file)" || fail "lintian found errors"
}

step_install() {
  require_dpkg_as_root
  local deb
  deb=$(package_file)
  [ -f "$root_note" ] && rm -rf "$root"
  rm -rf "$work/fake-bin"
  root=$(mktemp -d /tmp/palmkey-package-root.XXXXXX)
  echo "$root" >"$root_note"
  program_folder=$root/usr/lib/zansoftware
  chmod 755 "$root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  local dependencies
  dependencies=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/[[:space:]]//g')
  # shellcheck disable=SC2086
  dpkg-query -s $dependencies >"$root/var/lib/dpkg/status" \
    || fail "the host lacks a package the package depends on: $dependencies"
  local name
  for name in $dependencies; do
    : >"$root/var/lib/dpkg/info/$name.list"
    : >"$root/var/lib/dpkg/info/$name:$(dpkg --print-architecture).list"
  done
  fake_udevadm "$work/fake-bin"
  dpkg_root --install "$deb" || fail "dpkg could not install the package"
  [ ! -e "$work/fake-bin/udevadm.calls" ] \
    || fail "postinst ran udevadm for a scratch root: $(cat "$work/fake-bin/udevadm.calls")"
}

expect_file() {
  [ -f "$root/$1" ] || fail "missing: /$1"
}

expect_line() {
  grep -qxF -- "$2" "$root/$1" || fail "/$1 lacks the line: $2"
}

step_layout() {
  require_installed
  local programs=(ZanDriverSrv zanmsg)
  # The settings program is built where its parts are found.
  if [ -x "$build_dir/bin/ZanCustomBtn" ]; then
    programs+=(ZanCustomBtn)
  fi
  local program
  for program in "${programs[@]}"; do
    [ -x "$program_folder/$program" ] || fail "missing program: /usr/lib/zansoftware/$program"
    [ "$(readlink -f "$root/usr/bin/$program")" = "$(readlink -f "$program_folder/$program")" ] \
      || fail "/usr/bin/$program does not lead to the program folder"
  done
  local library
  for library in Devscout CommlinkW CommlinkA; do
    expect_file "usr/lib/zansoftware/lib$library.so"
  done

  # Both documents, the same pictures, every picture delivered.
  local document picture
  for document in Palmkey.xml Palmkey.en.xml; do
    expect_file "usr/lib/zansoftware/$document"
    for picture in $(grep -o '"images/[^"]*"' "$program_folder/$document" | tr -d '"' | sort -u); do
      expect_file "usr/lib/zansoftware/$picture"
    done
  done

  expect_line usr/lib/udev/rules.d/70-palmkey.rules \
    'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1314", ATTRS{idProduct}=="1070", TAG+="uaccess"'
  expect_line usr/lib/udev/rules.d/70-palmkey.rules \
    'KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput"'

  local unit=usr/lib/systemd/user/zandriversrv.service
  expect_line "$unit" "ExecStart=/usr/lib/zansoftware/ZanDriverSrv"
  expect_line "$unit" "Restart=on-failure"
  expect_line "$unit" "KillMode=process"
  [ "$(readlink -f "$root/usr/lib/systemd/user/graphical-session.target.wants/zandriversrv.service")" \
    = "$(readlink -f "$root/$unit")" ] || fail "the user unit is not enabled for the graphical session"

  local autostart=etc/xdg/autostart/zandriversrv.desktop
  expect_line "$autostart" "Exec=/usr/lib/zansoftware/ZanDriverSrv"
  # A conffile, the entry outlives a removal; TryExec keeps sessions from
  # starting the removed program.
  expect_line "$autostart" "TryExec=/usr/lib/zansoftware/ZanDriverSrv"
  expect_line "$autostart" "X-GNOME-HiddenUnderSystemd=true"
  grep -qxF /etc/xdg/autostart/zandriversrv.desktop "$root/var/lib/dpkg/info/palmkey.conffiles" \
    || fail "the autostart entry is not a conffile"
  if [ -e "$program_folder/ZanCustomBtn" ]; then
    expect_line usr/share/applications/zancustombtn.desktop "Exec=/usr/lib/zansoftware/ZanCustomBtn"
  fi

  local size
  for size in 16 22 24 32 48 64 128 256; do
    expect_file "usr/share/icons/hicolor/${size}x${size}/apps/zansoftware-palmkey.png"
  done
  expect_file usr/share/icons/hicolor/scalable/apps/zansoftware-palmkey.svg

  local page
  for page in ZanDriverSrv ZanCustomBtn zanmsg; do
    expect_file "usr/share/man/man1/$page.1.gz"
    # grep without -q reads to the end: with pipefail, a writer cut off by
    # grep -q's early exit (SIGPIPE) would fail the check now and then.
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep "/usr/lib/zansoftware" >/dev/null \
      || fail "the manual page of $page does not name the installed program folder"
  done

  expect_file usr/include/zansoftware/devscout/Cregedit.h
  expect_file usr/include/zansoftware/commlink/CHidWriteAndRead.h
  expect_file usr/include/zansoftware/commlink/CCommWriteAndRead.h
  local pc
  for pc in Devscout CommlinkW CommlinkA; do
    [ -n "$(find "$root/usr/lib" -path "*/pkgconfig/$pc.pc")" ] || fail "missing: $pc.pc"
  done
  expect_file usr/share/doc/palmkey/copyright
  expect_file usr/share/doc/palmkey/changelog.gz

  # Every path written into an installed text file comes from the prefix
  # the package installs to.
  local stray
  stray=$(grep -rlI -e /usr/local -e "$build_dir" "$root/etc" "$root/usr" || true)
  [ -z "$stray" ] || fail "installed files name another prefix or the build tree: $stray"
}

step_desktop() {
  require_installed
  command -v desktop-file-validate >/dev/null \
    || skip "desktop-file-validate is missing (package desktop-file-utils): the entries are not checked"
  local entries=("$root/etc/xdg/autostart/zandriversrv.desktop")
  if [ -e "$program_folder/ZanCustomBtn" ]; then
    entries+=("$root/usr/share/applications/zancustombtn.desktop")
  fi
  desktop-file-validate "${entries[@]}" || fail "desktop-file-validate found faults"
}

# Starts the installed service as the given user (empty: this one) in fresh
# folders, waits until its endpoint answers, ends it with 0x0010 and expects
# status 0. With a third argument, expects the user's first copy of the
# document to equal that delivered document.
run_installed_service() {
  local user=$1 lang=$2 expected_copy=${3:-}
  # A socket path holds at most 107 bytes: the session lives in /tmp, not
  # in a deep build tree.
  local session
  session=$(mktemp -d /tmp/palmkey-package-test.XXXXXX)
  sessions+=("$session")
  mkdir -m 700 "$session/run" "$session/home"
  local as=()
  if [ -n "$user" ]; then
    chmod 755 "$session"
    chown "$user:" "$session/run" "$session/home"
    as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi
  local environment=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u LD_LIBRARY_PATH
                     -u LC_ALL -u LC_MESSAGES "LANG=$lang"
                     "HOME=$session/home" "XDG_RUNTIME_DIR=$session/run")
  "${as[@]}" "${environment[@]}" "$program_folder/ZanDriverSrv" >"$session/service.log" 2>&1 &
  local pid=$!
  local answered=
  for _ in $(seq 300); do
    if "${as[@]}" "${environment[@]}" "$program_folder/zanmsg" find '#32770' ZanDriverSrv >/dev/null 2>&1; then
      answered=yes
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$answered" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cat "$session/service.log" >&2
    fail "the installed service's endpoint never answered"
  fi
  "${as[@]}" "${environment[@]}" "$program_folder/zanmsg" post '#32770' ZanDriverSrv 0x0010 \
    || fail "zanmsg could not post 0x0010"
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "the service did not end on 0x0010"
  fi
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$session/service.log" >&2; fail "the service ended with status $status"; }
  [ -z "$(ls -A "$session/run/zansoftware/windows" 2>/dev/null)" ] \
    || fail "the service left its endpoint behind"
  if [ -n "$expected_copy" ]; then
    cmp "$session/home/.config/ZanSoftware/Drivers/Palmkey.xml" "$expected_copy" \
      || fail "a first start in $lang did not copy $(basename "$expected_copy")"
  fi
}

step_service() {
  require_installed
  # Headless, as root: reads the document in the program folder.
  run_installed_service "" C.UTF-8
  # A user's first start copies the delivered document of the user's
  # language into the user's configuration folder.
  if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    run_installed_service nobody en_US.UTF-8 "$program_folder/Palmkey.en.xml"
    run_installed_service nobody zh_CN.UTF-8 "$program_folder/Palmkey.xml"
  fi
}

# An integrator's program, built with nothing but the installed headers and
# pkg-config files, against both builds of the I/O library.
step_integrator() {
  require_installed
  command -v pkg-config >/dev/null || skip "pkg-config is missing"
  local pc_dir
  pc_dir=$(dirname "$(find "$root/usr/lib" -path '*/pkgconfig/Devscout.pc' | head -n 1)")
  local variant
  for variant in CommlinkW CommlinkA; do
    local flags
    flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$pc_dir pkg-config --cflags --libs Devscout "$variant") \
      || fail "pkg-config does not know Devscout and $variant"
    local program=$work/integrator-$variant
    # shellcheck disable=SC2086
    ${CXX:-c++} -std=c++20 ${ZAN_CXX_FLAGS:-} "$here/integrator_sample.cpp" -o "$program" $flags \
      || fail "an integrator's program does not build against Devscout and $variant"
    readelf -d "$program" | grep 'R.*PATH.*/usr/lib/zansoftware' >/dev/null \
      || fail "an integrator's program would not find the libraries in /usr/lib/zansoftware"
    LD_LIBRARY_PATH=$program_folder "$program" || fail "an integrator's program ($variant) failed"
  done
}

step_remove() {
  require_dpkg_as_root
  [ -d "$root/var/lib/dpkg" ] || skip "nothing was installed"
  dpkg_root --purge palmkey || fail "dpkg could not remove the package"
  [ ! -e "$work/fake-bin/udevadm.calls" ] \
    || fail "postrm ran udevadm for a scratch root: $(cat "$work/fake-bin/udevadm.calls")"
  local left
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
  [ -z "$left" ] || fail "left behind after removal: $left"

  # On a real system the scripts reload udev's rules and apply them to the
  # present Palmkey and /dev/uinput, and do nothing else.
  local scripts=$work/control
  rm -rf "$scripts" "$work/real-bin"
  dpkg-deb --control "$(package_file)" "$scripts"
  fake_udevadm "$work/real-bin"
  DPKG_ROOT='' PATH=$work/real-bin:$PATH sh "$scripts/postinst" configure
  DPKG_ROOT='' PATH=$work/real-bin:$PATH sh "$scripts/postrm" remove
  local expected="control --ping
control --reload-rules
trigger --action=change --subsystem-match=hidraw
trigger --action=change --sysname-match=uinput
control --ping
control --reload-rules"
  [ "$(cat "$work/real-bin/udevadm.calls")" = "$expected" ] \
    || fail "the maintainer scripts ran: $(cat "$work/real-bin/udevadm.calls")"
}

step_cleanup() {
  [ -f "$root_note" ] && rm -rf "$root"
  rm -rf "$work"
}

"step_$step"
