#!/usr/bin/env bash
# An install as root (sudo cmake --install) must not break a later install
# or package build by the build tree's owner. A small project with this
# tree's install rules and two of its templates, configured by an ordinary
# user (nobody), is installed by root, then installed and packaged by that
# user, each into a scratch destination.
#
# Usage: install_users_test.sh SOURCE_DIR CMAKE CPACK. Exit 77 means skipped.
set -euo pipefail

source_dir=$1
cmake=$2
cpack=$3

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing as root and as another user needs root"
command -v setpriv >/dev/null || skip "setpriv is missing"
id nobody >/dev/null 2>&1 || skip "there is no user nobody"

work=$(mktemp -d /tmp/palmkey-install-users.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/src/cmake" "$work/tmp"
chmod 1777 "$work/tmp"
cp "$source_dir/cmake/ZanInstall.cmake" "$source_dir/cmake/ZanInstallTime.cmake" "$work/src/cmake/"
cp "$source_dir/data/packaging/zandriversrv.desktop.in" "$source_dir/data/man/zanmsg.1.in" "$work/src/"
cat >"$work/src/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(InstallUsers VERSION 1.0 LANGUAGES NONE)
set(CMAKE_INSTALL_LIBDIR lib)
include(GNUInstallDirs)
set(ZAN_PROGRAM_DIR lib/zansoftware)
include(cmake/ZanInstall.cmake)
zan_install_configured(zandriversrv.desktop.in DESTINATION @ZAN_SYSCONF_FOLDER@/xdg/autostart)
zan_install_configured(zanmsg.1.in DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 GZIP)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
PROJECT
mkdir "$work/build" "$work/by-user"
chown -R nobody: "$work/src" "$work/build" "$work/by-user"

as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
# Each install stages in TMPDIR; whatever it leaves there shows below.
export TMPDIR=$work/tmp

"${as_user[@]}" "$cmake" -S "$work/src" -B "$work/build" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; fail "the project does not configure"; }

install_into() {
  local destination=$1
  shift
  DESTDIR=$destination "$@" "$cmake" --install "$work/build" --prefix /usr
}

expect_installed() {
  local destination=$1
  grep -qxF "Exec=/usr/lib/zansoftware/ZanDriverSrv" \
    "$destination/etc/xdg/autostart/zandriversrv.desktop" \
    || fail "$destination lacks the configured autostart entry"
  # Whole outputs, then grep: with pipefail, grep -q ending a pipe early
  # would fail the writer with SIGPIPE now and then.
  local page
  page=$(gzip -dc "$destination/usr/share/man/man1/zanmsg.1.gz")
  grep -q /usr/lib/zansoftware <<<"$page" || fail "$destination lacks the configured manual page"
}

install_into "$work/by-root" || fail "the install as root failed"
expect_installed "$work/by-root"
install_into "$work/by-user" "${as_user[@]}" || fail "the user's install after root's failed"
expect_installed "$work/by-user"
(cd "$work/build" && "${as_user[@]}" "$cpack" >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "the user's package build after root's install failed"; }
listing=$(tar -tzf "$work"/build/package/InstallUsers-1.0-*.tar.gz)
grep -q 'zandriversrv.desktop$' <<<"$listing" || fail "the user's package lacks the autostart entry"

left=$(ls -A "$work/tmp")
[ -z "$left" ] || fail "installs left staged files behind: $left"
echo "installed as root, then installed and packaged as nobody"
