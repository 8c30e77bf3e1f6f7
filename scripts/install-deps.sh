#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: does nothing when all are present, updates the package lists
# at most once per run when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libtinyxml2-dev libudev-dev qt6-base-dev libgl-dev
  # pictures: SVG rendered to PNG at build time
  librsvg2-bin
  # tests
  googletest libgtest-dev libgmock-dev
  umockdev libumockdev-dev
  util-linux
  # the Debian package: built by CPack, checked, installed into a scratch root
  dpkg-dev lintian desktop-file-utils binutils
  # sound: libpulse and the ALSA mixer for the volume keys; a sound server
  # with a null sink and the ALSA pulse plugin for their tests and the demo
  libpulse-dev libasound2-dev
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  # X server for tests and the demo's popups; a window manager and a
  # compositor for the popup's placement, stacking and fade; a font with
  # the Chinese characters of the delivered texts
  xvfb xauth x11-utils libx11-dev libxcb1-dev libxtst-dev
  openbox xcompmgr fonts-wqy-microhei
  # the README's picture of the popup (tools/demo/popup-screenshot.sh)
  imagemagick
  # key synthesis (uinput, XTest); programs the toggle and launch tests start
  libevdev-dev libxcb-xtest0-dev x11-apps libglib2.0-bin
  # real-kernel test machine (tests/vm): Debian's kernel under QEMU, a
  # busybox initramfs with the kernel's modules, udev inside
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod udev
  # sanitizer runtimes; clang and its fuzzer runtime for the fuzz targets
  libclang-rt-14-dev clang
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y --no-install-recommends "${missing[@]}"
